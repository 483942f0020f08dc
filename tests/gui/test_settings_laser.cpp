// The Settings tab's lower half in the window, against a simulated laser on a
// pseudo-terminal: the button pairs as the refresh sets them, the status-register
// monitor, and the buttons' actions on their workers (switch-on wait included). The
// rules themselves are tested without a window in the core tests (test_laser_state.cpp).

#include <gtest/gtest.h>

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "SettingsEntries.h"
#include "SettingsLaser.h"
#include "SettingsLaserPanel.h"
#include "TempDir.h"
#include "WindowSettings.h"
#include "link/ITLAConstants.h"
#include "session/LaserState.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using lorvex::gui::AppContext;
using lorvex::gui::SettingsEntries;
using lorvex::gui::SettingsLaserPanel;
using lorvex::gui::WindowSettings;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;
using namespace std::chrono_literals;
using Button = SettingsLaserPanel::Button;
using Monitor = SettingsLaserPanel::Monitor;
using Row = SettingsEntries::Row;
namespace keys = lorvex::keys;

namespace {

constexpr auto kBound = 30s;  // only catches a hang

const char* const kWaiting = "Status: Laser status pending. Turning on";
const char* const kOn = "Status: Pending flags dropped. Laser is on.";
const char* const kOff = "Status: Turned Laser off.";
const char* const kActivating = "Activating.\n Stop";

class SettingsLaserTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  sim::LaserModel* laser = nullptr;  // owned by the server
  std::unique_ptr<sim::PtyServer> server;
  QTabWidget book;
  std::unique_ptr<WindowSettings> settings;

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    lorvex::testing::storeLaserSettings(ctx.parameters);
    ctx.parameters.Add_Parameter(keys::HushAvailable, true);
    ctx.parameters.Add_Parameter(keys::SilkSweepAllowed, true);
    ctx.parameters.Add_Parameter(keys::SilkSweepRange, 50);

    auto model = std::make_unique<sim::LaserModel>();
    laser = model.get();
    server = std::make_unique<sim::PtyServer>(std::move(model));
    server->start();
    ASSERT_TRUE(ctx.router.openFixed(server->portPath(), 9600));
    ctx.parameters.Add_Parameter(keys::Connected, true);

    // A quick monitor and wait, so that the tests do not sit out seconds.
    SettingsLaserPanel::Timing timing;
    timing.monitorStart = 20ms;
    timing.monitorPeriod = 50ms;
    timing.turnOnPoll = 20ms;
    settings = std::make_unique<WindowSettings>(ctx, timing);
    settings->init(&book, true);
  }
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx, kBound));
    settings.reset();
    ctx.router.ITLADisconnect();
    server->stop();
  }

  SettingsLaserPanel& panel() { return *settings->laser(); }
  QPushButton* button(Button b) { return panel().button(b); }
  QString status() { return panel().statusLine()->text(); }
  bool shown(QWidget* w) { return !w->isHidden(); }

  // The nine widgets in a fixed order, 'S' shown and 'H' hidden: Enable, Disable, Enable
  // Hush, Disable Hush, Enable SilkSweep, Disable SilkSweep, power, frequency, wavelength.
  std::string shape() {
    std::string s;
    for (Button b : {Button::Enable, Button::Disable, Button::EnableHush, Button::DisableHush, Button::EnableSweep,
                     Button::DisableSweep})
      s += shown(button(b)) ? 'S' : 'H';
    for (Row r : {Row::Power, Row::Frequency, Row::Wavelength}) s += shown(settings->entries()->entry(r)) ? 'S' : 'H';
    return s;
  }
  // Presses `b` (its worker starts) and waits until the status line reads `text`.
  bool pressUntil(Button b, const char* text) {
    button(b)->click();
    return waitFor([&] { return status() == text; }, kBound);
  }
  bool workerLiving(const std::string& name) {
    const auto names = ctx.threads.living();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

TEST_F(SettingsLaserTest, InitBuildsTheLowerHalfAndStartsTheMonitor) {
  QGridLayout* grid = settings->grid();
  EXPECT_EQ(status(), "status: ");
  EXPECT_EQ(settings->reservedRow(19), panel().statusLine());
  // Each pair shares the cell of its row.
  const std::pair<Button, Button> pairs[] = {{Button::Enable, Button::Disable},
                                             {Button::EnableHush, Button::DisableHush},
                                             {Button::EnableSweep, Button::DisableSweep}};
  const char* texts[][2] = {
      {"Enable", "Disable"}, {"Enable Hush", "Disable Hush"}, {"Enable SilkSweep", "Disable SilkSweep"}};
  for (int i = 0; i < 3; ++i) {
    QWidget* cell = settings->reservedRow(14 + i);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(grid->itemAtPosition(14 + i, 0)->widget(), cell);
    EXPECT_EQ(button(pairs[i].first)->parentWidget(), cell);
    EXPECT_EQ(button(pairs[i].second)->parentWidget(), cell);
    EXPECT_EQ(button(pairs[i].first)->text(), texts[i][0]);
    EXPECT_EQ(button(pairs[i].second)->text(), texts[i][1]);
  }
  // The refresh of init found the output off.
  EXPECT_EQ(shape(), "SHHHHHSSS");

  const char* names[] = {"StatusF (0x20)", "StatusW (0x21)", "Pending (0x00)"};
  const Monitor values[] = {Monitor::StatusF, Monitor::StatusW, Monitor::Pending};
  for (int i = 0; i < 3; ++i) {
    auto* name = qobject_cast<QLabel*>(grid->itemAtPosition(22 + 2 * i, 4)->widget());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), names[i]);
    QLabel* value = panel().monitorValue(values[i]);
    EXPECT_EQ(grid->itemAtPosition(23 + 2 * i, 4)->widget(), value);
    for (QLabel* l : {name, value}) {
      EXPECT_EQ(l->font().pointSize(), 10) << names[i];
      EXPECT_TRUE(l->alignment() & Qt::AlignRight) << names[i];
    }
  }

  EXPECT_TRUE(workerLiving("Settings-pending"));
  testing::internal::CaptureStdout();
  const bool ended = endLoops(ctx, kBound);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Terminating thread Settings\n"), std::string::npos) << out;
}

// update_device shows the Silk Sweep pair, then its refresh decides from the registers.
TEST_F(SettingsLaserTest, RefreshAfterUpdateDeviceFollowsTheRegisters) {
  struct Case {
    const char* name;
    int resena, mode, sweep;
    const char* shape;  // see shape()
  } cases[] = {
      {"on, hush, sweeping", 8, 2, 1, "HSHSHSHHH"}, {"off", 0, 2, 1, "SHHHHHSSS"},
      {"on, normal mode", 8, 0, 0, "HSSHHHSHH"},    {"on, hush, not sweeping", 8, 2, 0, "HSHSSHHHH"},
      {"off again", 0, 0, 0, "SHHHHHSSS"},
  };
  for (const Case& c : cases) {
    laser->setRegister(lorvex::REG_Resena, c.resena);
    laser->setRegister(lorvex::REG_Mode, c.mode);
    laser->setRegister(lorvex::REG_Ssweepon, c.sweep);
    settings->update_device();
    runPosted();
    EXPECT_EQ(shape(), c.shape) << c.name;
  }
}

TEST_F(SettingsLaserTest, MonitorShowsThePendingFlagsAndStatusRegistersAsBits) {
  laser->setNopFlags(0x0300);
  laser->setRegister(lorvex::REG_StatusF, 5);
  laser->setRegister(lorvex::REG_StatusW, 0x8001);
  const auto text = [&](Monitor m) { return panel().monitorValue(m)->text(); };
  EXPECT_TRUE(waitFor(
      [&] {
        return text(Monitor::Pending) == "00000011" && text(Monitor::StatusF) == "0000000000000101" &&
               text(Monitor::StatusW) == "1000000000000001";
      },
      kBound))
      << text(Monitor::Pending).toStdString() << " " << text(Monitor::StatusF).toStdString();

  // A laser that stops answering: every read brings the no-response value 65536.
  server->setSilent(true);
  EXPECT_TRUE(waitFor([&] { return text(Monitor::StatusF) == "10000000000000000"; }, kBound))
      << text(Monitor::StatusF).toStdString();
  EXPECT_TRUE(waitFor([&] { return text(Monitor::Pending) == "00000000"; }, kBound));
}

TEST_F(SettingsLaserTest, EnableWaitsForThePendingFlags) {
  laser->setNopFlags(0x0300);  // held until the test drops them
  ASSERT_TRUE(pressUntil(Button::Enable, kWaiting)) << status().toStdString();
  EXPECT_EQ(button(Button::Disable)->text(), kActivating);
  EXPECT_EQ(shape(), "HSHHHHSHH");
  EXPECT_EQ(laser->registerValue(lorvex::REG_Resena), 8);

  laser->setNopFlags(0);
  ASSERT_TRUE(waitFor([&] { return status() == kOn; }, kBound)) << status().toStdString();
  EXPECT_EQ(button(Button::Disable)->text(), "Disable");
  EXPECT_TRUE(shown(button(Button::EnableHush)));  // hush is available
  EXPECT_TRUE(waitFor([&] { return !workerLiving("Settings-enable"); }, kBound));
}

TEST_F(SettingsLaserTest, DisableDuringTheWaitSwitchesOffAndEndsTheWaitQuietly) {
  laser->setNopFlags(0x0300);
  ASSERT_TRUE(pressUntil(Button::Enable, kWaiting)) << status().toStdString();
  ASSERT_EQ(button(Button::Disable)->text(), kActivating);
  ASSERT_TRUE(pressUntil(Button::Disable, kOff)) << status().toStdString();
  EXPECT_TRUE(waitFor([&] { return !workerLiving("Settings-enable"); }, kBound));
  runPosted();
  EXPECT_EQ(status(), kOff);  // no "Laser is on" after it
  EXPECT_EQ(shape(), "SHHHHHSSS");
  EXPECT_EQ(button(Button::Disable)->text(), "Disable");
  EXPECT_EQ(laser->registerValue(lorvex::REG_Resena), 0);
}

TEST_F(SettingsLaserTest, ARefusedEnableChangesOnlyTheStatusLine) {
  laser->setRefuseEnable(true);
  const std::string before = shape();
  ASSERT_TRUE(pressUntil(Button::Enable, "Status: Laser returned error. Not turning on.")) << status().toStdString();
  EXPECT_EQ(shape(), before);
  EXPECT_TRUE(shown(button(Button::Enable)));
}

// Through the states of the table, one press at a time, each on its worker.
TEST_F(SettingsLaserTest, EachButtonRunsItsAction) {
  struct Step {
    Button press;
    const char* status;
    int reg, value;     // what the laser holds afterwards
    const char* shape;  // see shape()
  } steps[] = {
      {Button::Enable, kOn, lorvex::REG_Resena, 8, "HSSHHHSHH"},
      {Button::EnableHush, "Status: Turned on hushmode.", lorvex::REG_Mode, 2, "HSHSSHHHH"},
      {Button::EnableSweep, "Status: enabled silk sweep", lorvex::REG_Ssweepon, 1, "HSHHHSSHH"},
      {Button::DisableSweep, "Status: disabled silk sweep", lorvex::REG_Ssweepon, 0, "HSHSSHSHH"},
      {Button::DisableHush, "Status: Disabled hushmode.", lorvex::REG_Mode, 0, "HSSHHHSHH"},
      {Button::EnableHush, "Status: Turned on hushmode.", lorvex::REG_Mode, 2, "HSHSSHHHH"},
      // Disable leaves hush mode first.
      {Button::Disable, kOff, lorvex::REG_Mode, 0, "SHHHHHSSS"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(pressUntil(s.press, s.status)) << s.status << ": " << status().toStdString();
    EXPECT_EQ(laser->registerValue(s.reg), s.value) << s.status;
    EXPECT_EQ(shape(), s.shape) << s.status;
    // The next press finds the buttons of this state; a status line repeated by the
    // next step must not be the old one.
    ASSERT_TRUE(waitFor([&] { return ctx.threads.living().size() == 1; }, kBound)) << s.status;
    lorvex::session::LaserPanel blank;
    blank.status = "status: ";
    panel().apply(blank);
  }
  EXPECT_EQ(laser->registerValue(lorvex::REG_Resena), 0);
  EXPECT_TRUE(ctx.measurements.exists("SweepOffset"));
}

}  // namespace
