// The hook's generic widget commands on the real window: a whole session of the
// Connection tab driven by captions and labels alone (set, press, texts), as a tab
// without hook code of its own would be; and `file PATH` answering the Graph's save
// dialogs, so a script saves a picture and a CSV.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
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

// Save and Export CSV ask where to write through the hook's `file` answer instead of a
// modal dialog (which would leave the press unanswered).
TEST(WidgetHook, FileAnswersTheGraphsSaveDialogs) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700"});
  Console c;
  ASSERT_HOOK_READY(c);
  auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  s = c.gui.waitForState([](const HookState& st) { return st.number("graph-points") >= 2; }, kSettleBound);
  ASSERT_GE(s.number("graph-points"), 2) << s.describe() << c.gui.transcript();
  ASSERT_TRUE(c.gui.command("tab Graph").ok) << c.gui.transcript();

  const auto png = c.dir.path() / "figure.png";
  const auto csv = c.dir.path() / "series.csv";
  for (const std::string& line :
       {"file " + png.string(), std::string("press Save"), "file " + csv.string(), std::string("press \"Export CSV\""),
        std::string("file cancel"), std::string("press Save")}) {
    const auto reply = c.gui.command(line);
    ASSERT_TRUE(reply.ok) << line << ": " << reply.error << "\n" << c.gui.transcript();
  }

  const std::string picture = readFile(png);
  EXPECT_GT(picture.size(), 8u);
  EXPECT_EQ(picture.substr(0, 4), "\x89PNG");

  // The header names the drawn measurement with its unit; each row a time and a reading.
  std::istringstream rows(readFile(csv));
  std::string line;
  ASSERT_TRUE(std::getline(rows, line));
  EXPECT_EQ(line, "time(s),power(dBm)");
  int count = 0;
  const std::regex row(R"(-?[0-9.e+-]+,-?[0-9.e+-]+)");
  while (std::getline(rows, line)) {
    EXPECT_TRUE(std::regex_match(line, row)) << line;
    ++count;
  }
  EXPECT_GE(count, 1) << readFile(csv);
  // The cancelled one wrote nothing beside them.
  EXPECT_FALSE(std::filesystem::exists(c.dir.path() / "graph.png"));
}
