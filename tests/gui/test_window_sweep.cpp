// The Sweep tab against an in-process simulated laser: the modes and readings the laser
// offers, the fields' ranges, a plan the laser's limits or its state refuse (said on the
// tab, nothing started), Start and Stop while a sweep runs, the progress and the plot
// after it, another reading drawn from the same steps, and Export CSV in the sweep's
// CSV shape. What the tab computes without a window is tested in test_sweep_logic.cpp.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GraphPlot.h"
#include "GraphToolbar.h"
#include "GuiTestSupport.h"
#include "LaserModel.h"
#include "Presets.h"
#include "SimLaserLink.h"
#include "Step.h"
#include "TempDir.h"
#include "WindowSweep.h"
#include "link/ITLAConstants.h"
#include "state/DeviceIdentification.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::WindowSweep;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::SimLaserLink;
namespace keys = lorvex::keys;

namespace {

// The simulated laser behind a link that stops at the write of one power set point
// until the test lets it go: the sweep is then in the middle of that step.
class HeldLink : public lorvex::RegisterLink {
 public:
  explicit HeldLink(lorvex::RegisterLink& laser) : laser_(laser) {}
  std::atomic<int> holdAtPower{-1};  // 0.01 dBm
  lorvex::testing::Step step;

  lorvex::Reply ITLA(int reg, int data, int rw) override {
    if (reg == lorvex::REG_Power && rw && data == holdAtPower.load()) {
      holdAtPower = -1;
      step.reach();
    }
    return laser_.ITLA(reg, data, rw);
  }
  lorvex::Reply ITLA(const std::string& command) override { return laser_.ITLA(command); }
  int ITLALastError() const override { return laser_.ITLALastError(); }

 private:
  lorvex::RegisterLink& laser_;
};

class Forward final : public lorvex::RegisterLink {
 public:
  explicit Forward(lorvex::RegisterLink& link) : link_(link) {}
  lorvex::Reply ITLA(int reg, int data, int rw) override { return link_.ITLA(reg, data, rw); }
  lorvex::Reply ITLA(const std::string& command) override { return link_.ITLA(command); }
  int ITLALastError() const override { return link_.ITLALastError(); }

 private:
  lorvex::RegisterLink& link_;
};

std::vector<std::string> items(const QComboBox* menu, bool data) {
  std::vector<std::string> out;
  for (int i = 0; i < menu->count(); ++i)
    out.push_back((data ? menu->itemData(i).toString() : menu->itemText(i)).toStdString());
  return out;
}

class SweepTabTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::RegisterDevice> laser = sim::makeRegisterDevice(*sim::registerPreset("lxtr700"));
  SimLaserLink link{*laser, true};
  HeldLink held{link};
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  std::unique_ptr<WindowSweep> tab;

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    lorvex::DeviceIdentification(link, ctx.parameters).GetDeviceData();
    ctx.parameters.Add_Parameter(keys::Connected, true);
    ctx.parameters.Add_Parameter(keys::PORT, std::string("/dev/pts/42"));
    tab = std::make_unique<WindowSweep>(
        ctx, [this] { return std::make_unique<Forward>(held); }, lorvex::session::sweep::Engine::Timing{1ms, 2000ms});
    tab->init(&book, true);
    book.show();
    runPosted();
  }
  void TearDown() override {
    tab.reset();
    EXPECT_TRUE(endLoops(ctx, 30s));
  }

  // Bounded only to catch a hang: the sweep's worker posts when it comes round.
  static bool until(const std::function<bool()>& done) { return lorvex::testing::waitFor(done, 30s); }
  // As one line: the tab breaks a long status at blanks.
  std::string status() const { return tab->statusLabel()->text().replace('\n', ' ').toStdString(); }
  std::string progress() const { return tab->progressLabel()->text().toStdString(); }
  void choose(QComboBox* menu, const char* data) {
    const int i = menu->findData(QString::fromLatin1(data));
    ASSERT_GE(i, 0) << data;
    menu->setCurrentIndex(i);
  }
  void powerFrom(const char* start, const char* stop, const char* step) {
    choose(tab->modeMenu(), "power");
    tab->startEntry()->setText(start);
    tab->stopEntry()->setText(stop);
    tab->stepEntry()->setText(step);
    tab->listEntry()->clear();
  }
  bool idle() const { return !tab->running() && tab->startButton()->isEnabled() && !tab->stopButton()->isEnabled(); }
};

}  // namespace

TEST_F(SweepTabTest, ShowsTheModesAndReadingsTheLaserOffersWithItsRanges) {
  EXPECT_EQ(book.tabText(0), "Sweep");
  // No table downloaded: no Silk Jump steps; the rest of what a laser allows.
  EXPECT_EQ(items(tab->modeMenu(), true), (std::vector<std::string>{"freq", "channel", "ftf", "power"}));
  EXPECT_EQ(items(tab->modeMenu(), false)[2], "Fine tune (FTF)");
  const auto readings = items(tab->readingMenu(), true);
  ASSERT_FALSE(readings.empty());
  EXPECT_EQ(tab->readingMenu()->currentData().toString(), "power");
  EXPECT_EQ(std::count(readings.begin(), readings.end(), "NOP"), 0);

  choose(tab->modeMenu(), "power");
  EXPECT_EQ(tab->unitLabel()->text(), "dBm");
  const auto range = lorvex::session::sweep::defaultRange(lorvex::session::sweep::Mode::Power, ctx.parameters);
  EXPECT_EQ(tab->startEntry()->text().toStdString(), range.start);
  EXPECT_EQ(tab->stopEntry()->text().toStdString(), range.stop);
  // What the operator typed stays when the page is shown again.
  tab->startEntry()->setText("11.5");
  tab->refresh();
  EXPECT_EQ(tab->startEntry()->text(), "11.5");
  EXPECT_TRUE(idle());
  EXPECT_EQ(tab->plotPoints(), 0);
}

TEST_F(SweepTabTest, APlanTheLaserRefusesIsSaidOnTheTabAndStartsNothing) {
  struct Case {
    const char* name;
    void (*set)(WindowSweep&);
    const char* said;
  } cases[] = {
      {"PowerAboveOPSH", [](WindowSweep& t) { t.listEntry()->setText("12, 99"); },
       "Not started: power 99 dBm is outside"},
      {"NotANumber", [](WindowSweep& t) { t.stepEntry()->setText("a"); }, "Not started: the step is no number"},
      // The output is off: the laser's state, read by the engine, refuses a fine tune.
      {"FineTuneWithTheOutputOff",
       [](WindowSweep& t) { t.modeMenu()->setCurrentIndex(t.modeMenu()->findData(QStringLiteral("ftf"))); },
       "Not started: the fine tune steps with the output on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    powerFrom("10", "12", "1");
    c.set(*tab);
    tab->startButton()->click();
    ASSERT_TRUE(until([&] { return status().rfind(c.said, 0) == 0 && idle(); })) << status();
    EXPECT_EQ(tab->stepsShown(), 0);
    EXPECT_TRUE(link.writes().empty() || link.writes().back().first != lorvex::REG_Power);
  }
  EXPECT_TRUE(until([&] { return ctx.threads.living().empty(); }));
}

TEST_F(SweepTabTest, ASweepShowsItsProgressAndPlotsTheReadingAgainstTheSteppedValue) {
  powerFrom("10", "14.5", "0.5");
  tab->startButton()->click();
  // At once on the press: Start off, Stop on, the fields held.
  EXPECT_FALSE(tab->startButton()->isEnabled());
  EXPECT_TRUE(tab->stopButton()->isEnabled());
  EXPECT_FALSE(tab->startEntry()->isEnabled());
  ASSERT_TRUE(until([&] { return idle() && tab->stepsShown() == 10; })) << status();
  EXPECT_EQ(progress(), "10 of 10 steps");
  EXPECT_EQ(status(), "sweep done: 10 steps");
  // The simulated laser's output follows the set point: the line is the diagonal.
  const auto& frame = tab->plot()->frame();
  ASSERT_EQ(frame.points.size(), 10u);
  for (std::size_t i = 0; i < frame.points.size(); ++i) {
    EXPECT_DOUBLE_EQ(frame.points[i].first, 10 + 0.5 * static_cast<double>(i));
    EXPECT_NEAR(frame.points[i].second, frame.points[i].first, 1e-9);
  }
  EXPECT_EQ(frame.xTitle, "Power (dBm)");
  EXPECT_EQ(frame.yTitle, "Output power (dBm)");

  // Another reading, drawn from the same steps without sweeping again.
  const std::size_t writes = link.writes().size();
  choose(tab->readingMenu(), "lasertemp");
  EXPECT_EQ(tab->plot()->frame().yTitle, "Laser Temperature (\u00b0C)");
  EXPECT_EQ(tab->plotPoints(), 10);
  EXPECT_EQ(link.writes().size(), writes);

  // Export CSV writes the sweep's CSV: the comment block, the header, one row per step.
  const std::filesystem::path file = dir.path() / "sweep.csv";
  std::string suggested;
  ctx.chooseSaveFile = [&](QWidget*, const std::string&, const std::string& name, const std::string&) {
    suggested = name;
    return std::optional<std::filesystem::path>(file);
  };
  tab->toolbar()->csvAction()->trigger();
  EXPECT_EQ(suggested, "sweep.csv");
  const std::string text = lorvex::testing::readFile(file);
  EXPECT_NE(text.find("# "), std::string::npos) << text;
  EXPECT_NE(text.find("/dev/pts/42"), std::string::npos) << text;
  const auto header = text.find("\npower_set [dBm],time_iso,elapsed_s,outcome,power [dBm],");
  ASSERT_NE(header, std::string::npos) << text;
  const std::string rows = text.substr(text.find('\n', header + 1) + 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 10) << rows;
  EXPECT_EQ(rows.rfind("10,", 0), 0u) << rows;
  EXPECT_NE(rows.find("\n14.5,"), std::string::npos) << rows;
}

TEST_F(SweepTabTest, StopEndsTheSweepAfterTheStepInFlight) {
  powerFrom("10", "14", "1");
  held.holdAtPower = 1100;  // the second step
  tab->startButton()->click();
  ASSERT_TRUE(held.step.waitReached());
  runPosted();
  // Running: Start stays off and Stop on; a second press of Start changes nothing.
  EXPECT_TRUE(tab->running());
  EXPECT_FALSE(tab->startButton()->isEnabled());
  tab->startSweep();
  tab->stopButton()->click();
  EXPECT_EQ(status(), "Stopping after the step in flight");
  held.step.open();
  ASSERT_TRUE(until([&] { return idle() && status().rfind("sweep stopped", 0) == 0; })) << status();
  EXPECT_EQ(status(), "sweep stopped after 2 of 5 steps");
  EXPECT_EQ(tab->stepsShown(), 2);
  EXPECT_EQ(tab->plotPoints(), 2);
  EXPECT_EQ(progress().rfind("2 of 5 steps, about ", 0), 0u) << progress();
  // The next sweep starts afresh.
  tab->startButton()->click();
  ASSERT_TRUE(until([&] { return idle() && tab->stepsShown() == 5; })) << status();
  EXPECT_EQ(status(), "sweep done: 5 steps");
}

TEST_F(SweepTabTest, ADisconnectStopsTheSweepAndTheTabGoesWithoutWaitingForTheRest) {
  powerFrom("10", "14", "1");
  held.holdAtPower = 1100;
  tab->startButton()->click();
  ASSERT_TRUE(held.step.waitReached());
  ctx.parameters.Add_Parameter(keys::Connected, false);
  held.step.open();
  ASSERT_TRUE(until([&] { return idle(); })) << status();
  EXPECT_EQ(status(), "sweep stopped after 2 of 5 steps: the laser was disconnected");

  // A dwell far longer than the test: the tab's end ends the sweep's worker at once.
  ctx.parameters.Add_Parameter(keys::Connected, true);
  tab->dwellEntry()->setText("600000");
  tab->startButton()->click();
  ASSERT_TRUE(until([&] { return tab->stepsShown() == 1; })) << status();
  tab.reset();
  EXPECT_TRUE(until([&] { return ctx.threads.living().empty(); }));
}
