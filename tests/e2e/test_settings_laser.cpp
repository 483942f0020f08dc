// The Settings tab's laser buttons driven through the test hook against lorvex-sim:
// switching on with the wait for the pending flags, hush mode and Silk Sweep, and
// Disable pressed while the laser is still switching on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

const std::string kOn = "Status: Pending flags dropped. Laser is on.";
const std::string kOff = "Status: Turned Laser off.";
// The right-hand notebook's Graph page is listed too; only the Settings page counts here.
bool onSettings(const std::vector<HookWidget>& widgets, const std::string& kind, const std::string& text) {
  return shows(widgets, kind, text, "Settings");
}

// As `texts` shows a line break.
const std::string kActivating = "Activating.\\n Stop";

// Connects to `sim` and brings the Settings tab to the front.
void openSettings(Console& c, const sim::SimProcess& sim) {
  const auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  // The connect sequence shows the tab after filling it, a little after the connected look.
  HookReply tab;
  eventually(
      [&] {
        tab = c.gui.command("tab Settings");
        return tab.ok;
      },
      kSettleBound);
  ASSERT_TRUE(tab.ok) << tab.error << "\n" << c.gui.transcript();
}

// Asks for `texts` until the Settings page shows the label `status`; the last answer.
std::vector<HookWidget> waitForStatus(Console& c, const std::string& status) {
  std::vector<HookWidget> widgets;
  eventually(
      [&] {
        widgets = c.gui.texts();
        return onSettings(widgets, "label", status);
      },
      kSettleBound);
  return widgets;
}

void press(Console& c, const std::string& caption) {
  const auto r = c.gui.command("press " + caption);
  ASSERT_TRUE(r.ok) << caption << ": " << r.error << "\n" << c.gui.transcript();
}

}  // namespace

TEST(SettingsLaser, EnableWaitsForThePendingFlagsThenHushAndSilkSweep) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--pending-ms", "2500"});
  Console c;
  ASSERT_HOOK_READY(c);
  ASSERT_NO_FATAL_FAILURE(openSettings(c, sim));

  // The refresh of the connect found the output off.
  auto widgets = c.gui.texts();
  ASSERT_TRUE(onSettings(widgets, "button", "Enable")) << describe(widgets);
  EXPECT_FALSE(onSettings(widgets, "button", "Enable Hush")) << describe(widgets);

  ASSERT_NO_FATAL_FAILURE(press(c, "Enable"));
  widgets = waitForStatus(c, kOn);
  ASSERT_TRUE(onSettings(widgets, "label", kOn)) << describe(widgets) << c.gui.transcript();
  EXPECT_TRUE(onSettings(widgets, "button", "Disable")) << describe(widgets);
  EXPECT_TRUE(onSettings(widgets, "button", "Enable Hush")) << describe(widgets);
  EXPECT_FALSE(onSettings(widgets, "button", "Enable")) << describe(widgets);

  ASSERT_NO_FATAL_FAILURE(press(c, "\"Enable Hush\""));
  widgets = waitForStatus(c, "Status: Turned on hushmode.");
  ASSERT_TRUE(onSettings(widgets, "label", "Status: Turned on hushmode.")) << describe(widgets);
  EXPECT_TRUE(onSettings(widgets, "button", "Disable Hush")) << describe(widgets);
  EXPECT_TRUE(onSettings(widgets, "button", "Enable SilkSweep")) << describe(widgets);

  ASSERT_NO_FATAL_FAILURE(press(c, "\"Enable SilkSweep\""));
  widgets = waitForStatus(c, "Status: enabled silk sweep");
  ASSERT_TRUE(onSettings(widgets, "label", "Status: enabled silk sweep")) << describe(widgets);
  for (const char* button : {"Disable", "Disable SilkSweep"})
    EXPECT_TRUE(onSettings(widgets, "button", button)) << button << "\n" << describe(widgets);
  for (const char* button : {"Enable", "Enable Hush", "Disable Hush", "Enable SilkSweep"})
    EXPECT_FALSE(onSettings(widgets, "button", button)) << button << "\n" << describe(widgets);
}

TEST(SettingsLaser, DisableWhileSwitchingOn) {
  // Flags that stay up far longer than the test: the wait is still running when Stop comes.
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--pending-ms", "600000"});
  Console c;
  ASSERT_HOOK_READY(c);
  ASSERT_NO_FATAL_FAILURE(openSettings(c, sim));
  auto widgets = c.gui.texts();
  ASSERT_TRUE(onSettings(widgets, "button", "Enable")) << describe(widgets);

  ASSERT_NO_FATAL_FAILURE(press(c, "Enable"));
  widgets = waitForStatus(c, "Status: Laser status pending. Turning on");
  ASSERT_TRUE(onSettings(widgets, "button", kActivating)) << describe(widgets) << c.gui.transcript();

  ASSERT_NO_FATAL_FAILURE(press(c, "\"" + kActivating + "\""));
  widgets = waitForStatus(c, kOff);
  ASSERT_TRUE(onSettings(widgets, "label", kOff)) << describe(widgets) << c.gui.transcript();
  EXPECT_TRUE(onSettings(widgets, "button", "Enable")) << describe(widgets);
  EXPECT_FALSE(onSettings(widgets, "button", "Disable")) << describe(widgets);
  EXPECT_FALSE(onSettings(widgets, "button", kActivating)) << describe(widgets);
}
