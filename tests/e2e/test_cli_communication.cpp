// The CLI and Communication tabs in the real window against lorvex-sim: a register
// read picked and sent through the test hook, its value and frame words in the CLI
// tab, and the same exchange split into its cells in the Communication tab.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"
#include "link/Frame.h"

using namespace lorvex::testing;

namespace {

// The text of the widget `where` (an object name, or rROWcCOL) on the page `tab`.
std::optional<std::string> at(const std::vector<HookWidget>& widgets, const std::string& tab,
                              const std::string& where) {
  for (const auto& w : widgets)
    if (w.tab == tab && w.where == where) return w.text;
  return std::nullopt;
}

std::string hexWord(const char* format, lorvex::FrameWord word) {
  char text[24];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(word));
  return text;
}

std::string cell(int row, int column) { return "r" + std::to_string(row) + "c" + std::to_string(column); }

}  // namespace

TEST(CliAndCommunication, AReadFromTheCliShowsItsWordsAndItsExchange) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--pending-ms", "100"});
  Console c;
  ASSERT_HOOK_READY(c);
  const auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  ASSERT_TRUE(s.listed("tabs", "CLI")) << s.describe();
  ASSERT_TRUE(c.gui.command("tab CLI").ok) << c.gui.transcript();

  for (const char* line : {"choose cli-register 0x03 Model", "set cli-data 0", "choose cli-direction 0 Read"}) {
    const auto reply = c.gui.command(line);
    ASSERT_TRUE(reply.ok) << line << ": " << reply.error;
  }
  // The switch goes in with the press: the window runs it straight after the request,
  // before the console's loops can push the exchange out of the newest rows.
  c.gui.send("press Send");
  c.gui.send("tab Communication");
  for (const char* what : {"press Send", "tab Communication"}) {
    const auto answer = c.gui.waitForLineStarting("hook: ", 30s);
    ASSERT_EQ(answer, std::optional<std::string>("hook: ok")) << what << "\n" << c.gui.transcript();
  }

  // A read of register 0x03 with data 0; the laser answers with an AEA string.
  const lorvex::FrameWord read3 = lorvex::frameWord(lorvex::buildRequest(0x03, 0, false));
  const std::string sentWord = hexWord("0x%08llX", read3);
  const std::vector<HookWidget> rows = c.gui.texts();
  int row = -1;
  for (int r = 5; r < 14 && row < 0; ++r)
    if (at(rows, "Communication", cell(r, 0)) == sentWord) row = r;
  ASSERT_GE(row, 0) << describe(rows);
  EXPECT_EQ(at(rows, "Communication", cell(row, 1)), "0x3");
  EXPECT_EQ(at(rows, "Communication", cell(row, 2)), "0x0");
  EXPECT_EQ(at(rows, "Communication", cell(row, 3)), "0x03");
  EXPECT_EQ(at(rows, "Communication", cell(row, 4)), "0x0000\\n0");
  EXPECT_EQ(at(rows, "Communication", cell(row, 8)), "0x2");  // AEA
  EXPECT_EQ(at(rows, "Communication", cell(row, 9)), "0x03");
  EXPECT_EQ(at(rows, "Communication", cell(row, 11)), "0x03 Model\\nread \u00B7 AEA");
  const std::optional<std::string> received = at(rows, "Communication", cell(row, 6));
  ASSERT_TRUE(received && received->size() == 10) << describe(rows);

  // Back on the CLI tab: the string, the status and both words as the tab shows them.
  ASSERT_TRUE(c.gui.command("tab CLI").ok) << c.gui.transcript();
  const std::vector<HookWidget> cli = c.gui.texts();
  const std::optional<std::string> result = at(cli, "CLI", "cli-result");
  ASSERT_TRUE(result) << describe(cli);
  EXPECT_EQ(result->rfind("LXTR700", 0), 0u) << *result;
  EXPECT_EQ(at(cli, "CLI", "cli-status"), "0");
  EXPECT_EQ(at(cli, "CLI", "cli-sent"), hexWord("0x%08llx", read3));
  std::string digits = received->substr(2);
  for (char& ch : digits) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(at(cli, "CLI", "cli-received"), "0x" + digits);
}
