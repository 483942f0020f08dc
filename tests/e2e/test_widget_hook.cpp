// The hook's generic widget commands on the real window: a whole session of the
// Connection tab driven by captions and labels alone (set, press, texts), as a tab
// without hook code of its own would be.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {}  // namespace

TEST(WidgetHook, ConnectionSessionByCaptionsAndLabels) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700"});
  Console c;
  ASSERT_HOOK_READY(c);

  auto widgets = c.gui.texts();
  EXPECT_TRUE(shows(widgets, "label", "Input port")) << describe(widgets);
  EXPECT_TRUE(shows(widgets, "button", "Connect")) << describe(widgets);
  EXPECT_FALSE(shows(widgets, "button", "Disconnect")) << describe(widgets);

  // Enter in the port entry starts the connect, as it does for a user.
  const auto typed = c.gui.command("set \"Input port\" " + sim.port());
  ASSERT_TRUE(typed.ok) << typed.error << "\n" << c.gui.transcript();
  auto s = c.gui.waitForState(isConnected, kConnectBound);
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();

  // The status line as `state` reads it is one of the texts shown.
  widgets = c.gui.texts();
  EXPECT_TRUE(shows(widgets, "label", s["status"])) << s.describe() << describe(widgets);
  EXPECT_TRUE(shows(widgets, "label", sim.port())) << describe(widgets);
  EXPECT_TRUE(shows(widgets, "button", "Disconnect")) << describe(widgets);
  // While connected the port cell shows a label; the menu and Connect are gone.
  EXPECT_EQ(c.gui.command("press Connect").error, "button 'Connect' is hidden");
  EXPECT_EQ(c.gui.command("set \"Input port\" /dev/null").error, "entry beside 'Input port' is hidden");

  const auto press = c.gui.command("press Disconnect");
  ASSERT_TRUE(press.ok) << press.error << "\n" << c.gui.transcript();
  s = c.gui.waitForState(isDisconnected, kSettleBound);
  ASSERT_TRUE(isDisconnected(s)) << s.describe() << c.gui.transcript();
  widgets = c.gui.texts();
  EXPECT_TRUE(shows(widgets, "button", "Connect")) << describe(widgets);
  EXPECT_TRUE(shows(widgets, "label", s["status"])) << s.describe() << describe(widgets);

  // The port stays in the entry: Connect alone connects again.
  const auto again = c.gui.command("press Connect");
  ASSERT_TRUE(again.ok) << again.error << "\n" << c.gui.transcript();
  s = c.gui.waitForState(isConnected, kConnectBound);
  ASSERT_TRUE(isConnected(s)) << "second connect\n" << s.describe() << c.gui.transcript();
  EXPECT_EQ(s["port-label"], sim.port()) << s.describe();
}
