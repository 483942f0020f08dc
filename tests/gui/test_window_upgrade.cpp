// The FW Upgrade tab against an in-process simulated laser: the page as init builds it,
// loading a file through the file chooser (and cancelling it), the status loop
// offering Upgrade only with an image and the output off, and downloads that end
// well, fail, are stopped by the operator or cut short by the tab going away. The
// download's own steps are tested without a window in the core tests.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "LaserModel.h"
#include "RayImage.h"
#include "SimLaserLink.h"
#include "TempDir.h"
#include "WindowUpgrade.h"
#include "link/ITLAConstants.h"
#include "link/LinkRate.h"
#include "session/FirmwareUpgrade.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::WindowUpgrade;
using lorvex::testing::endLoops;
using lorvex::testing::endLoopsOnShutdown;
using lorvex::testing::runPosted;
using lorvex::testing::SimLaserLink;
namespace keys = lorvex::keys;
namespace session = lorvex::session;

namespace {

bool shown(const QWidget* w) { return !w->isHidden(); }

// The link's rate as the router would keep it: what the download set last.
class FakeRate : public lorvex::LinkRate {
 public:
  std::atomic<bool> open{true};
  std::optional<int> ITLAGetBaudrate() const override {
    if (!open) return std::nullopt;
    std::lock_guard lock(mutex_);
    return rates_.back();
  }
  bool ITLAChangeBaudrate(int newrate) override {
    if (!open) return false;
    std::lock_guard lock(mutex_);
    rates_.push_back(newrate);
    return true;
  }
  // Every rate the link had, the first one at the start.
  std::vector<int> rates() const {
    std::lock_guard lock(mutex_);
    return rates_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> rates_{9600};
};

// The simulated laser behind a link that takes a while per image word, as a serial
// line does, so that a download lasts long enough to be stopped between two words.
class PacedLink : public lorvex::RegisterLink {
 public:
  explicit PacedLink(lorvex::RegisterLink& inner) : inner_(inner) {}
  std::atomic<bool> paced{false};
  lorvex::Reply ITLA(int reg, int data, int rw) override {
    if (paced && reg == lorvex::REG_Ear) std::this_thread::sleep_for(1ms);
    return inner_.ITLA(reg, data, rw);
  }
  lorvex::Reply ITLA(const std::string& command) override { return inner_.ITLA(command); }
  int ITLALastError() const override { return inner_.ITLALastError(); }

 private:
  lorvex::RegisterLink& inner_;
};

struct Chooser {
  std::optional<std::filesystem::path> answer;
  std::string title, filter;
  int asked = 0;
};

class UpgradeTabTest : public ::testing::Test {
 protected:
  sim::LaserModel laser;
  SimLaserLink link{laser};
  PacedLink paced{link};
  FakeRate rate;
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  std::unique_ptr<WindowUpgrade> tab;
  std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();

  // Fast loop passes and download waits; a word answered CP and the image check hold
  // the laser only briefly unless a test says otherwise.
  static WindowUpgrade::Timing fast() {
    WindowUpgrade::Timing t{10ms, 20ms, 20ms, {}};
    t.download.pendingStep = 10ms;
    t.download.cpPoll = 1ms;
    t.download.cpLimit = 60s;
    t.download.checkPoll = 5ms;
    t.download.checkLimit = 60s;
    t.download.runWait = 5ms;
    return t;
  }

  void SetUp() override {
    session::addStartupParameters(ctx.parameters);
    ctx.parameters.Add_Parameter(keys::Connected, true);
    laser.setEarCpEvery(0);
    laser.setInitCheckTime(20ms);
    ctx.chooseFile = [c = chooser](QWidget*, const std::string& title, const std::string& filter) {
      c->title = title;
      c->filter = filter;
      ++c->asked;
      return c->answer;
    };
  }
  void TearDown() override { EXPECT_TRUE(endLoops(ctx, 30s)); }

  void build(bool active = true, session::LinkPort port = {}) {
    tab = std::make_unique<WindowUpgrade>(ctx, paced, rate, fast(), std::move(port));
    tab->init(&book, active);
  }
  bool downloadFlagged() const { return ctx.parameters.Get_Parameter(keys::FWDOWNLOAD).isTrue(); }
  // Bounded only to catch a hang: the loop and the workers post when they come round.
  static bool until(const std::function<bool()>& done) { return lorvex::testing::waitFor(done, 30s); }

  std::string fileLine() const { return tab->fileLine()->text().toStdString(); }
  std::string status() const { return tab->statusLine()->text().toStdString(); }
  bool idleButtons() const {
    return shown(tab->upgradeButton()) && shown(tab->selectButton()) && !shown(tab->stopButton());
  }

  std::filesystem::path writeRay(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto file = dir.path() / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // Presses Select ray file with the chooser answering `answer`, and waits for the
  // file to be read.
  void select(const std::optional<std::filesystem::path>& answer) {
    chooser->answer = answer;
    tab->selectButton()->click();
    ASSERT_TRUE(until([&] { return ctx.threads.living() == std::vector<std::string>{"Upgrade-status"}; }));
    runPosted();
  }
  void load(const std::filesystem::path& file) {
    select(file);
    EXPECT_EQ(fileLine(), "Ray File Selected: " + file.string());
    ASSERT_NE(tab->image(), nullptr);
  }
  std::vector<std::uint8_t> loadValidImage(std::size_t bytes) {
    const auto image = sim::makeRayImage(bytes, 7);
    load(writeRay("valid.ray", image));
    return image;
  }
  // Upgrade offered by the status loop, then pressed.
  void pressUpgrade() {
    ASSERT_TRUE(until([&] { return shown(tab->upgradeButton()); }));
    tab->upgradeButton()->click();
  }
};

}  // namespace

TEST_F(UpgradeTabTest, InitBuildsTheColumnHiddenAndRegistered) {
  build(false);
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "FW Upgrade");
  EXPECT_EQ(book.widget(0), tab->page());
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("FWUpgrade"));
  ctx.ui.enable("FWUpgrade");
  runPosted();
  EXPECT_TRUE(book.isTabVisible(0));

  auto* grid = qobject_cast<QGridLayout*>(tab->page()->layout());
  ASSERT_NE(grid, nullptr);
  const auto rowOf = [grid](QWidget* w) {
    int row = -1, column = -1, rows = 0, columns = 0;
    for (int i = 0; i < grid->count(); ++i) {
      QLayoutItem* item = grid->itemAt(i);
      const bool holds = item->widget() == w || (item->layout() && item->layout()->indexOf(w) >= 0);
      if (holds) grid->getItemPosition(i, &row, &column, &rows, &columns);
    }
    return std::tuple(row, column);
  };
  struct Cell {
    int row;
    QWidget* widget;
    const char* text;
    bool shownAtStart;
  } cells[] = {
      {1, tab->introLine(), "FW Upgrade Process replaces the current firmware for a new one", true},
      {2, tab->patienceLine(), "Ensure supply voltage is stable and be patient", true},
      {4, tab->selectButton(), "Select ray file", true},
      {6, tab->fileLine(), "Ray File Selected: None", true},
      {8, tab->upgradeButton(), "Upgrade", false},
      {8, tab->stopButton(), "Stop", false},
      {11, tab->statusLine(), "Status:", false},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rowOf(c.widget), std::tuple(c.row, 0));
    const auto* label = qobject_cast<QLabel*>(c.widget);
    const auto* button = qobject_cast<QPushButton*>(c.widget);
    EXPECT_EQ(label ? label->text() : button->text(), c.text);
    EXPECT_EQ(shown(c.widget), c.shownAtStart);
  }
  // The bar and the time left sit beside the file line, shown only while a download runs.
  EXPECT_EQ(rowOf(tab->progressBar()), std::tuple(6, 0));
  EXPECT_EQ(rowOf(tab->timeLeftLine()), std::tuple(6, 0));
  EXPECT_FALSE(shown(tab->progressBar()));
  EXPECT_FALSE(shown(tab->timeLeftLine()));
  for (int empty : {0, 3, 5, 7, 9, 10}) EXPECT_GE(grid->rowMinimumHeight(empty), 40) << empty;
  EXPECT_EQ(tab->page()->font().pointSize(), 15);
  EXPECT_EQ(tab->image(), nullptr);
  EXPECT_FALSE(tab->fileloaded());
  EXPECT_EQ(ctx.threads.living(), std::vector<std::string>{"Upgrade-status"});
}

TEST_F(UpgradeTabTest, SelectLoadsTheChosenFileAndCancelLeavesNoImage) {
  laser.setRegister(lorvex::REG_Resena, 8);  // output on: the loop must not offer Upgrade
  build();
  // Five bytes: the image gets a zero byte, so that the last word is byte 4 and 0.
  const auto file = writeRay("five.ray", {1, 2, 3, 4, 5});
  load(file);
  EXPECT_EQ(chooser->title, "Choose a firmware file");
  EXPECT_EQ(chooser->filter, "Firmware files (*.ray)");
  EXPECT_EQ(*tab->image(), (session::RayImage{1, 2, 3, 4, 5, 0}));
  EXPECT_TRUE(tab->fileloaded());
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(shown(tab->statusLine()));

  // The loop follows the output: hidden while on, offered once it is off.
  ASSERT_TRUE(until([&] { return !shown(tab->upgradeButton()); }));
  laser.setRegister(lorvex::REG_Resena, 0);
  ASSERT_TRUE(until([&] { return shown(tab->upgradeButton()); }));

  // A cancelled dialog, and a file that cannot be read or is no firmware image, drop the
  // image; the status line says why (a cancel has nothing to say). A FIFO and a huge
  // file are refused before they are read: neither blocks nor fills the memory.
  const auto fifo = dir.path() / "pipe.ray";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = dir.path() / "huge.ray";
  std::ofstream(huge, std::ios::binary).put('\x01');
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  struct Failure {
    std::optional<std::filesystem::path> answer;
    std::string why;
  } failures[] = {
      {std::nullopt, ""},
      {dir.path() / "missing.ray", "Cannot read " + (dir.path() / "missing.ray").string()},
      {dir.path(), dir.path().string() + " is a folder, not a firmware file"},
      {fifo, fifo.string() + " is a pipe (FIFO), not a firmware file"},
      {huge, huge.string() + " is larger than 8 MiB (8388608 bytes), the most a firmware image may have"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.answer ? f.answer->string() : "cancel");
    load(file);
    select(f.answer);
    EXPECT_EQ(fileLine(), "Ray File Selected: Something went wrong");
    EXPECT_EQ(tab->image(), nullptr);
    EXPECT_EQ(shown(tab->statusLine()), !f.why.empty());
    EXPECT_EQ(status().rfind(f.why, 0), 0u) << status();
  }

  // Upgrade stays offered (an image was loaded once); pressed now it sends nothing.
  pressUpgrade();
  ASSERT_TRUE(until([&] { return fileLine() == "Ray File Selected: Data was not downloaded" && idleButtons(); }))
      << fileLine();
  EXPECT_TRUE(link.writes().empty());
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
}

TEST_F(UpgradeTabTest, UpgradeOfferedOnlyWithTheOutputOffAndALink) {
  build();
  loadValidImage(64);
  struct Step {
    int resena;
    bool closed;
    bool offered;
  } steps[] = {
      {0, false, true}, {8, false, false},  // output on
      {0, false, true}, {0, true, false},   // no link: the read brings no value
      {0, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.resena << " " << s.closed);
    laser.setRegister(lorvex::REG_Resena, s.resena);
    link.closed = s.closed;
    ASSERT_TRUE(until([&] { return shown(tab->upgradeButton()) == s.offered; }));
  }
}

TEST_F(UpgradeTabTest, ADownloadFollowsItsProgressToTheEnd) {
  build();
  const auto image = loadValidImage(4000);
  pressUpgrade();
  ASSERT_TRUE(until([&] { return laser.firmwareRuns() == 1 && idleButtons(); })) << fileLine();
  ASSERT_TRUE(until([&] { return fileLine() == "Progress: 100 percent"; })) << fileLine();
  EXPECT_EQ(laser.lastImage(), sim::rayWords(image));
  EXPECT_EQ(rate.rates(), (std::vector<int>{9600, 115200, 9600}));
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
  // The last line says what became of the laser.
  ASSERT_TRUE(until([&] { return status() == session::kUpgradeDone; })) << status();
  EXPECT_EQ(status(), "Upgrade complete: the laser runs the new image.");
  EXPECT_TRUE(shown(tab->statusLine()));
  EXPECT_FALSE(downloadFlagged());
  EXPECT_EQ(tab->progressBar()->value(), 100);
  EXPECT_FALSE(shown(tab->stopButton()));
}

TEST_F(UpgradeTabTest, AFailureShowsItsReasonOnTheStatusLine) {
  struct Case {
    sim::DownloadStep step;
    const char* reason;
    const char* fileLine;  // the progress shows once the words have gone out
  } cases[] = {
      {sim::DownloadStep::InitWrite, "Init_Write error message;", "Ray File Selected: "},
      {sim::DownloadStep::Done, "DLConfig Done error message;", "Progress: 100 percent"},
      {sim::DownloadStep::DlStatus, "DLStatus error message;", "Progress: 100 percent"},
  };
  build();
  loadValidImage(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    laser.setDownloadFault({c.step, 0});
    pressUpgrade();
    const std::string expected = std::string(c.reason) + " Upgrade process terminated.\nDevice in unknown state.";
    ASSERT_TRUE(until([&] { return status() == expected && idleButtons(); })) << status();
    EXPECT_TRUE(shown(tab->statusLine()));
    EXPECT_EQ(fileLine().rfind(c.fileLine, 0), 0u) << fileLine();
    EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
    EXPECT_EQ(laser.firmwareRuns(), 0);
  }
  // The next download's start empties the line, its good end says so.
  laser.setDownloadFault({});
  pressUpgrade();
  ASSERT_TRUE(until([&] { return laser.firmwareRuns() == 1 && idleButtons(); }));
  ASSERT_TRUE(until([&] { return status() == session::kUpgradeDone; })) << status();
  EXPECT_TRUE(shown(tab->statusLine()));
}

TEST_F(UpgradeTabTest, StopEndsTheDownloadAndASecondStartIsRefused) {
  // The download would last minutes.
  paced.paced = true;
  build();
  loadValidImage(200'000);
  pressUpgrade();
  ASSERT_TRUE(until([&] {
    return shown(tab->stopButton()) && !shown(tab->upgradeButton()) && !shown(tab->selectButton()) &&
           laser.receivedWordCount() > 0;
  }));
  ASSERT_TRUE(until([&] { return fileLine().rfind("Progress: ", 0) == 0 && shown(tab->progressBar()); })) << fileLine();
  EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
  EXPECT_TRUE(downloadFlagged());  // what the watchdog reads, should it end the connection now

  tab->StartUpgrade();
  ASSERT_TRUE(until([&] { return status() == session::kUpgradeAlreadyRunning; })) << status();
  EXPECT_TRUE(shown(tab->statusLine()));
  EXPECT_TRUE(shown(tab->stopButton()));
  runPosted();
  EXPECT_TRUE(downloadFlagged());  // the refused press does not end the running download's flag

  tab->stopButton()->click();
  EXPECT_FALSE(shown(tab->stopButton()));
  ASSERT_TRUE(until([&] { return status() == session::kUpgradeStopped && idleButtons(); })) << status();
  EXPECT_FALSE(shown(tab->progressBar()));
  EXPECT_EQ(laser.downloadState(), sim::DownloadState::Idle);  // aborted
  EXPECT_EQ(laser.firmwareRuns(), 0);
  EXPECT_EQ(rate.rates().back(), 9600);
  // After the words: abort, then the old rate code (the laser started at 9600, code 0).
  const auto writes = link.writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], std::pair(lorvex::REG_Dlconfig, session::kDlAbort));
  EXPECT_EQ(writes.back(), std::pair(lorvex::REG_Iocap, 0x00));
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
  ASSERT_TRUE(until([&] { return !downloadFlagged(); }));
}

TEST_F(UpgradeTabTest, ALinkClosedBecauseItsPortWentNamesThePort) {
  // The watchdog ends the connection when the port goes (the link then brings no
  // value); the download says which port went, not that the connection was lost.
  paced.paced = true;
  auto present = std::make_shared<std::atomic<bool>>(true);
  build(true,
        {[] { return std::optional<std::string>("/dev/ttyUSB7"); }, [present] { return present->load(); }, false});
  loadValidImage(200'000);
  pressUpgrade();
  ASSERT_TRUE(until([&] { return laser.receivedWordCount() > 0; }));
  *present = false;
  link.closed = true;
  const std::string prefix = "Lost the port /dev/ttyUSB7 at word ";
  const std::string end = " of 100000; Upgrade process terminated.\nDevice in unknown state.";
  // Upgrade is not offered again: with the link closed the loop hides it.
  ASSERT_TRUE(until([&] {
    return status().rfind(prefix, 0) == 0 && !shown(tab->stopButton()) && shown(tab->selectButton());
  })) << status();
  EXPECT_EQ(status().substr(status().size() - end.size()), end) << status();
  EXPECT_TRUE(shown(tab->statusLine()));
  EXPECT_EQ(laser.firmwareRuns(), 0);
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
  ASSERT_TRUE(until([&] { return !downloadFlagged(); }));
}

TEST_F(UpgradeTabTest, GoingAwayMidDownloadStopsIt) {
  paced.paced = true;
  build();
  loadValidImage(200'000);
  pressUpgrade();
  ASSERT_TRUE(until([&] { return laser.receivedWordCount() > 0; }));
  testing::internal::CaptureStdout();
  tab.reset();
  const bool ended = until([&] { return ctx.threads.living().empty(); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Terminating thread firmware upgrade\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("still runs"), std::string::npos) << out;
  // Ended as Stop ends it (aborted, the old rate back), not cut off mid-image.
  EXPECT_EQ(laser.downloadState(), sim::DownloadState::Idle);
  EXPECT_EQ(rate.rates().back(), 9600);
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
}

TEST_F(UpgradeTabTest, TheLoopEndsOnShutdownWithItsLine) {
  build();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(endLoopsOnShutdown(ctx, 30s));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Terminating thread firmware upgrade\n"), std::string::npos);
}
