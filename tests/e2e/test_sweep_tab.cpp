// The Sweep tab in the real window against lorvex-sim's LXTR700, through the test hook:
// a short power sweep followed to its end (progress, the plotted points), its CSV
// exported and read back, and a close while a sweep rests in a long dwell.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

// The answer of `sweep` as a state.
HookState sweepState(GuiProcess& gui) {
  const HookReply r = gui.command("sweep");
  std::map<std::string, std::string> values;
  for (const std::string& line : r.lines) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return HookState(std::move(values));
}

void run(Console& c, const std::string& line) {
  const HookReply r = c.gui.command(line);
  ASSERT_TRUE(r.ok) << line << ": " << r.error << "\n" << c.gui.transcript();
}

// Connected, with the Sweep tab in front.
void openSweep(Console& c, const sim::SimProcess& sim) {
  const auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  HookReply tab;
  eventually(
      [&] {
        tab = c.gui.command("tab Sweep");
        return tab.ok;
      },
      kSettleBound);
  ASSERT_TRUE(tab.ok) << tab.error << "\n" << c.gui.transcript();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

}  // namespace

TEST(SweepTab, APowerSweepRunsToItsEndPlotsEachStepAndExportsItsCsv) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700"});
  Console c;
  ASSERT_HOOK_READY(c);
  ASSERT_NO_FATAL_FAILURE(openSweep(c, sim));

  ASSERT_NO_FATAL_FAILURE(run(c, "choose sweep-mode power"));
  ASSERT_NO_FATAL_FAILURE(run(c, "set sweep-start 10"));
  ASSERT_NO_FATAL_FAILURE(run(c, "set sweep-stop 14.5"));
  ASSERT_NO_FATAL_FAILURE(run(c, "set sweep-step 0.5"));
  ASSERT_NO_FATAL_FAILURE(run(c, "press sweep-start-button"));

  HookState s;
  const bool ended = eventually(
      [&] {
        s = sweepState(c.gui);
        return s["running"] == "0" && s["steps"] == "10";
      },
      kSettleBound);
  ASSERT_TRUE(ended) << s.describe() << c.gui.transcript();
  EXPECT_EQ(s["points"], "10") << s.describe();
  EXPECT_EQ(s["progress"], "10 of 10 steps") << s.describe();
  EXPECT_EQ(s["status"], "sweep done: 10 steps") << s.describe();
  // `state` carries the same, and the Graph's own points still count the Graph's plot.
  const HookState all = c.gui.state();
  EXPECT_EQ(all["sweep-points"], "10") << all.describe();
  EXPECT_NE(all["graph-points"], "10") << all.describe();

  const auto file = c.dir.path() / "power-sweep.csv";
  ASSERT_NO_FATAL_FAILURE(run(c, "file " + file.string()));
  ASSERT_NO_FATAL_FAILURE(run(c, "press \"Export CSV\""));
  std::string text;
  ASSERT_TRUE(eventually(
      [&] {
        text = readFile(file);
        return !text.empty();
      },
      kSettleBound));
  const auto all_lines = lines(text);
  std::size_t at = 0;
  while (at < all_lines.size() && all_lines[at].rfind("# ", 0) == 0) ++at;
  ASSERT_GT(at, 0u) << text;
  ASSERT_EQ(all_lines.size(), at + 11) << text;
  const std::vector<std::string> header = fields(all_lines[at]);
  ASSERT_GE(header.size(), 5u) << all_lines[at];
  EXPECT_EQ(header[0], "power_set [dBm]");
  EXPECT_EQ(header[1], "time_iso");
  EXPECT_EQ(header[2], "elapsed_s");
  EXPECT_EQ(header[3], "outcome");
  EXPECT_EQ(header[4], "power [dBm]");
  for (std::size_t i = 0; i < 10; ++i) {
    const std::vector<std::string> row = fields(all_lines[at + 1 + i]);
    ASSERT_EQ(row.size(), header.size()) << all_lines[at + 1 + i];
    EXPECT_DOUBLE_EQ(std::stod(row[0]), 10 + 0.5 * static_cast<double>(i)) << all_lines[at + 1 + i];
    EXPECT_EQ(row[3], "done") << all_lines[at + 1 + i];
    // The simulator's output follows its set point, a little off as a real laser's.
    EXPECT_NEAR(std::stod(row[4]), std::stod(row[0]), 0.1) << all_lines[at + 1 + i];
  }
}

TEST(SweepTab, CloseDuringASweepEndsTheConsoleWithoutWaitingForTheRest) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700"});
  Console c;
  ASSERT_HOOK_READY(c);
  ASSERT_NO_FATAL_FAILURE(openSweep(c, sim));
  ASSERT_NO_FATAL_FAILURE(run(c, "choose sweep-mode power"));
  ASSERT_NO_FATAL_FAILURE(run(c, "set sweep-list 10, 11, 12"));
  // Far longer than the test: only the close ends it.
  ASSERT_NO_FATAL_FAILURE(run(c, "set sweep-dwell 600000"));
  ASSERT_NO_FATAL_FAILURE(run(c, "press sweep-start-button"));
  HookState s;
  ASSERT_TRUE(eventually(
      [&] {
        s = sweepState(c.gui);
        return s["steps"] == "1";
      },
      kSettleBound))
      << s.describe();
  EXPECT_EQ(s["running"], "1") << s.describe();
  // Start is off while it runs.
  EXPECT_FALSE(c.gui.command("press sweep-start-button").ok);

  c.gui.send("close");
  EXPECT_EQ(c.gui.waitExit(kSettleBound), 0) << c.gui.transcript();
}
