// The window's session CSV beside its DATA file, read back as a lab reads it: Python's csv
// module and pandas (read_csv with comment="#"). A connected laser that then falls silent
// leaves rows with empty cells; CSVLOG=FALSE leaves the DATA file alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CsvReadBack.h"
#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

std::filesystem::path sessionCsv(const Console& c) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(c.dir.path() / "Logfiles", ec))
    if (e.path().extension() == ".csv") return e.path();
  return {};
}

// The lines of `file` that are no comment: the header and the records.
long tableLines(const std::filesystem::path& file) {
  const std::string text = readFile(file);
  long lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) break;
    if (text[at] != '#') ++lines;
    at = end + 1;
  }
  return lines;
}

const std::vector<std::string> kLaserHeader = {"time_iso",
                                               "elapsed_s",
                                               "power(dBm) [dBm]",
                                               "NOP",
                                               "gaincurrent(mA) [mA]",
                                               "TECcurrent(mA) [mA]",
                                               "lasertemp(C) [\u00b0C]",
                                               "ambienttemp(C) [\u00b0C]"};

}  // namespace

TEST(DataFiles, TheWindowsSessionCsvOpensInPandasAsItIs) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--steady"});
  Console c;
  ASSERT_HOOK_READY(c);
  auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  // The header and three rows, then the laser falls silent and the watchdog ends the
  // connection: the rows polled meanwhile have empty cells.
  ASSERT_TRUE(eventually([&] { return tableLines(sessionCsv(c)) >= 4; }, kSettleBound)) << c.gui.transcript();
  sim.command("silent 1");
  s = c.gui.waitForState([](const HookState& st) { return isDisconnected(st); }, kConnectBound);
  ASSERT_TRUE(isDisconnected(s)) << s.describe() << c.gui.transcript();

  const auto file = sessionCsv(c);
  const auto data = c.nonEmptyLog("DATA_");
  ASSERT_FALSE(data.empty());
  // Beside the DATA file, with its name.
  EXPECT_EQ(file.parent_path(), data.parent_path());
  EXPECT_EQ(file.stem(), data.stem());
  // Written on a thread of its own: the window has ended the connection, the file may
  // still be on its way.
  const auto table = [&] { return readWithCsvModule(file); };
  ASSERT_TRUE(eventually(
      [&] {
        const auto t = table();
        return t.size() >= 4 &&
               std::any_of(t.back().begin() + 2, t.back().end(), [](const std::string& v) { return v.empty(); });
      },
      kSettleBound))
      << readFile(file);
  // Both readers read one copy: a row still on its way would otherwise reach one of them only.
  const auto snapshot = c.dir.path() / "snapshot.csv";
  std::ofstream(snapshot, std::ios::binary) << readFile(file);
  const auto records = readWithCsvModule(snapshot);
  EXPECT_EQ(records[0], kLaserHeader);
  for (std::size_t i = 1; i < records.size(); ++i) ASSERT_EQ(records[i].size(), kLaserHeader.size()) << i;
  EXPECT_EQ(records[1][2], "13.5");
  const std::string text = readFile(snapshot);
  const std::vector<std::string> comments = {"# device_model: LXTR700\n", "# serial: LX70000123\n",
                                             "# port: " + sim.port() + "\n", "# baud_rate: 9600\n",
                                             "# detail_log: FALSE\n"};
  for (const auto& line : comments) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

  if (const auto missing = pandasMissing()) GTEST_SKIP() << *missing;
  const auto frame = readWithPandas(snapshot, c.dir.path());
  ASSERT_NO_FATAL_FAILURE(expectPandasTable(frame, kLaserHeader, static_cast<long>(records.size() - 1)));
  long empty = 0;
  for (std::size_t col = 2; col < frame.empty.size(); ++col) empty += frame.empty[col];
  EXPECT_GE(empty, 1) << frame.output;
  EXPECT_EQ(frame.comments.front(), "console_version") << frame.output;
}

TEST(DataFiles, CsvLogFalseLeavesOnlyTheDataFile) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--steady"});
  Console c("CSVLOG=FALSE \n");
  ASSERT_HOOK_READY(c);
  const auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  ASSERT_TRUE(eventually([&] { return !c.nonEmptyLog("DATA_").empty(); }, kSettleBound)) << c.gui.transcript();
  // The DATA file's first row is the session CSV's first record: had it been on, it would be there now.
  EXPECT_TRUE(sessionCsv(c).empty()) << sessionCsv(c);
}
