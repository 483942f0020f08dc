// The SilkJump tab against an in-process simulated LXTR700: the grid init builds, the
// status loop filling the rows and showing the jump and calibration rows as the laser
// stands, the buttons' workers, entries that hold no number, and the tab going away
// while a calibration waits, and a download pressed again while one runs or stopped
// early by a silent laser. What the tab computes without a window is tested in the
// core tests (test_silk_jump.cpp).

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "LaserModel.h"
#include "SimLaserLink.h"
#include "Step.h"
#include "TempDir.h"
#include "WindowSilkjump_LXTR700.h"
#include "link/ITLAConstants.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::WindowSilkjump_LXTR700;
using lorvex::testing::endLoops;
using lorvex::testing::endLoopsOnShutdown;
using lorvex::testing::runPosted;
using lorvex::testing::SimLaserLink;
namespace keys = lorvex::keys;

namespace {

using Writes = std::vector<std::pair<int, int>>;

bool shown(const QWidget* w) { return !w->isHidden(); }
bool red(const QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::red); }
bool blue(const QLineEdit* e) { return e->palette().color(QPalette::Text) == QColor(Qt::blue); }

// Entry n's frequency as the tab shows it: the laser hands out its offset from 190 THz
// as a single-precision float.
std::string shownFrequency(double thz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(static_cast<float>(thz - 190.0)) + 190.0);
  return text;
}

// The simulated laser behind a link that stops once at the select of one table entry
// until let go, and falls silent (65536, as the router hands out a missing answer) from
// the select of another on.
class SteppedLink : public lorvex::RegisterLink {
 public:
  explicit SteppedLink(lorvex::RegisterLink& laser) : laser_(laser) {}
  std::atomic<int> stopAtEntry{-1};
  std::atomic<int> silentFromEntry{-1};
  lorvex::testing::Step step;

  lorvex::Reply ITLA(int reg, int data, int rw) override {
    if (reg == lorvex::REG_Sjumpenable && rw && data >= lorvex::SJUMP_SELECT) {
      const int entry = data - lorvex::SJUMP_SELECT;
      if (entry == stopAtEntry.load()) {
        stopAtEntry = -1;
        step.reach();
      }
      if (entry == silentFromEntry.load()) silent_ = true;
    }
    if (silent_) return lorvex::Reply::number(65536);
    return laser_.ITLA(reg, data, rw);
  }
  lorvex::Reply ITLA(const std::string& command) override { return laser_.ITLA(command); }
  int ITLALastError() const override { return laser_.ITLALastError(); }

 private:
  lorvex::RegisterLink& laser_;
  std::atomic<bool> silent_{false};
};

sim::LaserConfig laserSetup() {
  sim::LaserConfig cfg;
  cfg.calibratePace = 1h;  // a calibration ends only when a test says so
  return cfg;
}

class SilkJumpTabTest : public ::testing::Test {
 protected:
  sim::LaserModel laser{laserSetup()};
  SimLaserLink link{laser};
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  std::unique_ptr<WindowSilkjump_LXTR700> tab;

  // Fast loop passes; a calibration's progress is read only when a test asks for it.
  static WindowSilkjump_LXTR700::Timing fast(std::chrono::milliseconds progress = 1h) { return {10ms, 20ms, progress}; }

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    ctx.parameters.Add_Parameter(keys::Connected, true);
  }
  void TearDown() override { EXPECT_TRUE(endLoops(ctx, 30s)); }

  void build(WindowSilkjump_LXTR700::Timing timing = fast(), bool active = true) {
    tab = std::make_unique<WindowSilkjump_LXTR700>(ctx, link, timing);
    tab->init(&book, active);
  }
  // Bounded only to catch a hang: the loop and the workers post when they come round.
  static bool until(const std::function<bool()>& done) { return lorvex::testing::waitFor(done, 30s); }

  std::string status() const { return tab->statusLabel()->text().toStdString(); }
  std::string channel(int row) const { return tab->channelLabel(row)->text().toStdString(); }
  std::string frequency(int row) const { return tab->frequencyLabel(row)->text().toStdString(); }

  // A table of `channels` entries on the laser, downloaded into the tab.
  void downloadTable(int channels) {
    laser.setJumpTable(sim::spreadChannels(channels));
    tab->downloadButton()->click();
    const std::string verified = "Verified number of channels " + std::to_string(channels);
    ASSERT_TRUE(until([&] { return status() == verified && channel(0) == "channel 0"; })) << status();
    ASSERT_TRUE(until([&] { return ctx.threads.living() == std::vector<std::string>{"Silkjump-status"}; }));
  }
  Writes writesBut208() const {
    Writes w = link.writes();
    std::erase_if(w, [](const auto& x) { return x.first == lorvex::REG_Sjumpenable; });
    return w;
  }
};

}  // namespace

TEST_F(SilkJumpTabTest, InitBuildsTheGridHiddenAndRegistered) {
  build(fast(), false);
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "SilkJump");
  EXPECT_EQ(book.widget(0), tab->page());
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("SilkJumpLXTR700"));
  ctx.ui.enable("SilkJumpLXTR700");
  runPosted();
  EXPECT_TRUE(book.isTabVisible(0));

  auto* grid = qobject_cast<QGridLayout*>(tab->page()->layout());
  ASSERT_NE(grid, nullptr);
  struct Cell {
    int row, column, columns;
    QWidget* widget;
  } cells[] = {
      {2, 0, 1, tab->channelCountLabel()}, {2, 1, 1, tab->channelCountEntry()}, {2, 3, 1, tab->calibrateButton()},
      {4, 0, 3, tab->downloadButton()},    {6, 0, 3, tab->statusLabel()},       {7, 0, 2, tab->startChannelLabel()},
      {7, 3, 1, tab->startChannelEntry()}, {9, 1, 1, tab->channelLabel(0)},     {9, 2, 1, tab->frequencyLabel(0)},
      {18, 1, 1, tab->channelLabel(9)},    {18, 2, 1, tab->frequencyLabel(9)},  {20, 0, 1, tab->jumpButton()},
      {20, 1, 1, tab->jumpLabel()},        {20, 3, 1, tab->jumpChannelEntry()},
  };
  for (const Cell& c : cells) {
    const int index = grid->indexOf(c.widget);
    ASSERT_GE(index, 0) << c.row << "," << c.column;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    EXPECT_EQ(std::tuple(row, column, columns), std::tuple(c.row, c.column, c.columns)) << c.row << "," << c.column;
  }
  // Stop Calibrate lies over the calibration row's first three columns, hidden at start.
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(grid->indexOf(tab->stopButton()), &row, &column, &rows, &columns);
  EXPECT_EQ(std::tuple(row, column, columns), std::tuple(2, 0, 3));
  EXPECT_FALSE(shown(tab->stopButton()));
  for (int spacer : {1, 3, 5, 8, 19, 21}) EXPECT_EQ(grid->rowMinimumHeight(spacer), 20) << spacer;

  EXPECT_EQ(tab->channelCountLabel()->text(), "Number of channels");
  EXPECT_EQ(tab->calibrateButton()->text(), "Calibrate");
  EXPECT_EQ(tab->stopButton()->text(), "Stop Calibrate");
  EXPECT_EQ(tab->downloadButton()->text(), "Download again");
  EXPECT_EQ(status(), "Verified number of channels unknown");
  EXPECT_EQ(tab->startChannelLabel()->text(), "Start channel for display");
  EXPECT_EQ(tab->jumpButton()->text(), "jump");
  EXPECT_EQ(tab->jumpLabel()->text(), "to channel");
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(channel(i).empty() && frequency(i).empty()) << i;
  const std::pair<QLineEdit*, const char*> entries[] = {
      {tab->channelCountEntry(), "10"}, {tab->startChannelEntry(), "0"}, {tab->jumpChannelEntry(), "0"}};
  for (const auto& [entry, text] : entries) {
    EXPECT_EQ(entry->text(), text);
    EXPECT_TRUE(blue(entry)) << text;
    EXPECT_EQ(entry->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  }
  EXPECT_EQ(tab->page()->font().pointSize(), 15);
  EXPECT_EQ(ctx.threads.living(), std::vector<std::string>{"Silkjump-status"});
}

TEST_F(SilkJumpTabTest, TenRowsFromTheStartChannel) {
  build();
  // No table: the loop hides the start-channel row.
  ASSERT_TRUE(until([&] { return !shown(tab->startChannelLabel()); }));
  EXPECT_FALSE(shown(tab->startChannelEntry()));

  downloadTable(25);
  ASSERT_TRUE(until([&] { return shown(tab->startChannelLabel()); }));
  EXPECT_TRUE(shown(tab->startChannelEntry()));
  EXPECT_EQ(channel(9), "channel 9");

  tab->startChannelEntry()->setText("20");
  ASSERT_TRUE(until([&] { return channel(0) == "channel 20"; })) << channel(0);
  const std::vector<double> table = laser.jumpTable();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(channel(i), "channel " + std::to_string(20 + i));
    EXPECT_EQ(frequency(i), shownFrequency(table[static_cast<std::size_t>(20 + i)])) << i;
  }
  for (int i = 5; i < 10; ++i) EXPECT_TRUE(channel(i).empty() && frequency(i).empty()) << i;

  // A start channel that is not a whole number: red, the rows stay and the loop runs on
  // (it still follows the laser).
  ASSERT_TRUE(until([&] { return shown(tab->calibrateButton()); }));  // the output is off
  tab->startChannelEntry()->setText("2x");
  EXPECT_TRUE(red(tab->startChannelEntry()));
  laser.setRegister(lorvex::REG_Resena, 8);
  ASSERT_TRUE(until([&] { return !shown(tab->calibrateButton()); }));
  EXPECT_EQ(channel(0), "channel 20");
  EXPECT_EQ(frequency(4), shownFrequency(table[24]));

  tab->startChannelEntry()->setText("3");
  EXPECT_TRUE(blue(tab->startChannelEntry()));
  ASSERT_TRUE(until([&] { return channel(0) == "channel 3"; })) << channel(0);
  EXPECT_EQ(channel(9), "channel 12");
  EXPECT_EQ(frequency(9), shownFrequency(table[12]));
}

TEST_F(SilkJumpTabTest, JumpRowOnlyOnInHushModeWithATableCalibrationRowOnlyWithTheOutputOff) {
  build();
  downloadTable(12);
  // Each step changes what is shown, so the wait sees the loop's answer to it.
  struct Step {
    int resena, mode;
    bool table;
    bool jumpRow, calibrationRow;
  } steps[] = {
      {0, 0, true, false, true},    // output off
      {8, 2, true, true, false},    // on in hush mode
      {8, 0, true, false, false},   // on in normal mode
      {8, 2, true, true, false},    //
      {8, 2, false, false, false},  // a download or calibration cleared the table
      {0, 2, false, false, true},   //
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.resena << " " << s.mode << " " << s.table);
    laser.setRegister(lorvex::REG_Resena, s.resena);
    laser.setRegister(lorvex::REG_Mode, s.mode);
    if (!s.table) ctx.parameters.Add_Parameter(keys::SilkJump_Count, lorvex::Value());
    const auto matches = [&] {
      const bool jump = shown(tab->jumpButton());
      return jump == s.jumpRow && shown(tab->jumpLabel()) == jump && shown(tab->jumpChannelEntry()) == jump &&
             shown(tab->calibrateButton()) == s.calibrationRow && shown(tab->channelCountLabel()) == s.calibrationRow &&
             shown(tab->channelCountEntry()) == s.calibrationRow;
    };
    ASSERT_TRUE(until(matches));
  }
  // Without a table the rows are blank.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(channel(i).empty() && frequency(i).empty()) << i;
}

TEST_F(SilkJumpTabTest, EntriesThatAreNotWholeShowRedAndSendNothing) {
  build();
  downloadTable(12);
  const Writes downloaded = link.writes();
  struct Case {
    QLineEdit* entry;
    QPushButton* button;
    std::vector<const char*> texts;
  } cases[] = {
      {tab->channelCountEntry(), tab->calibrateButton(), {"10.5", "ten", "", "0", "99999"}},
      {tab->jumpChannelEntry(), tab->jumpButton(), {"7.5", "x", "-1", ""}},
  };
  for (const Case& c : cases) {
    for (const char* text : c.texts) {
      c.entry->setText(text);
      EXPECT_TRUE(red(c.entry)) << text;
      c.button->click();
      EXPECT_EQ(ctx.threads.living(), std::vector<std::string>{"Silkjump-status"}) << text;
    }
    c.entry->setText("7");
    EXPECT_TRUE(blue(c.entry));
  }
  EXPECT_EQ(link.writes(), downloaded);

  tab->jumpButton()->click();
  ASSERT_TRUE(until([&] { return link.writes().size() >= downloaded.size() + 2; }));
  const Writes w = link.writes();
  EXPECT_EQ(Writes(w.begin() + static_cast<std::ptrdiff_t>(downloaded.size()), w.end()),
            (Writes{{208, 16391}, {208, 1}}));
}

TEST_F(SilkJumpTabTest, CalibrateFollowsTheLaserToItsTable) {
  laser.setCalibratePace(20ms);
  build(fast(50ms));
  tab->channelCountEntry()->setText("10");
  tab->calibrateButton()->click();
  ASSERT_TRUE(until([&] { return status() == "Verified number of channels 10" && channel(9) == "channel 9"; }))
      << status();
  EXPECT_EQ(writesBut208(), (Writes{{144, 0}, {50, 0}, {210, 10}}));
  EXPECT_EQ(frequency(9), shownFrequency(laser.jumpTable()[9]));
  ASSERT_TRUE(until([&] { return shown(tab->downloadButton()) && !shown(tab->stopButton()); }));
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
}

TEST_F(SilkJumpTabTest, ASecondCalibrateIsRefusedAndGoingAwayEndsTheWait) {
  build();
  tab->calibrateButton()->click();
  ASSERT_TRUE(until([&] { return shown(tab->stopButton()) && !shown(tab->downloadButton()); }));
  EXPECT_EQ(status(), "Start Calibrate");
  EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());

  tab->calibrateButton()->click();
  ASSERT_TRUE(until([&] { return status() == "Calibration already running"; })) << status();
  EXPECT_EQ(writesBut208(), (Writes{{144, 0}, {50, 0}, {210, 10}}));

  // The calibration waits an hour for its next progress read; the tab's going away ends it.
  testing::internal::CaptureStdout();
  tab.reset();
  const bool ended = until([&] { return ctx.threads.living().empty(); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Terminating thread Silk Jump LXTR700\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("still runs"), std::string::npos) << out;
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
}

TEST_F(SilkJumpTabTest, TheLoopEndsOnShutdownWithItsLine) {
  build();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(endLoopsOnShutdown(ctx, 30s));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Terminating thread Silk Jump LXTR700\n"), std::string::npos);
}

TEST_F(SilkJumpTabTest, DownloadAgainWhileOneRunsIsRefusedAndAnEarlyStopSaysHowFarItGot) {
  laser.setJumpTable(sim::spreadChannels(20));
  SteppedLink stepped(link);
  stepped.stopAtEntry = 3;
  tab = std::make_unique<WindowSilkjump_LXTR700>(ctx, stepped, fast());
  // The tab goes before the link it talks through, with nothing left stopped in it.
  struct Ending {
    SteppedLink& link;
    std::unique_ptr<WindowSilkjump_LXTR700>& tab;
    ~Ending() {
      link.step.open();
      tab.reset();
    }
  } ending{stepped, tab};
  tab->init(&book, true);

  tab->downloadButton()->click();
  ASSERT_TRUE(stepped.step.waitReached());
  tab->downloadButton()->click();
  // The refusal stays in the count's place while the running download's rows come.
  ASSERT_TRUE(until([&] { return status() == lorvex::session::kDownloadRunningText && channel(1) == "channel 1"; }))
      << status();
  stepped.step.open();
  ASSERT_TRUE(until([&] { return status() == "Verified number of channels 20" && channel(9) == "channel 9"; }))
      << status();
  for (int row = 0; row < 10; ++row) EXPECT_EQ(frequency(row), shownFrequency(laser.jumpTable()[row])) << row;
  ASSERT_TRUE(until([&] { return ctx.threads.living() == std::vector<std::string>{"Silkjump-status"}; }));

  // The laser falls silent at entry 5 of the 20 the whole table had.
  stepped.silentFromEntry = 5;
  tab->downloadButton()->click();
  const std::string early = "Download stopped early: got 5 of 20 entries (no answer from the laser)";
  ASSERT_TRUE(until([&] { return status() == early; })) << status();
  // The loop keeps saying so when it redraws the rows.
  tab->startChannelEntry()->setText("1");
  ASSERT_TRUE(until([&] { return channel(0) == "channel 1" && channel(3) == "channel 4" && channel(4).empty(); }));
  EXPECT_EQ(status(), early);
}
