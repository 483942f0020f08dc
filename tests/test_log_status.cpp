// What the window's status line is told about the COMS, DATA and session CSV logs: that
// they stopped and why, and that they resumed. The logs of the console's own core objects,
// on folders that refuse them (the tests run as root, whom permissions do not stop).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "session/CoreContext.h"
#include "state/ParameterKeys.h"

using lorvex::session::CoreContext;
using lorvex::testing::readFile;
using lorvex::testing::TempDir;
namespace keys = lorvex::keys;
namespace fs = std::filesystem;

namespace {

struct Rig {
  TempDir dir;
  CoreContext ctx{dir.path()};
  int connections = 0;
  fs::path logs() const { return dir.path() / "Logfiles"; }
  Rig() {
    ctx.parameters.Add_Parameter(keys::Serial, "SN1");
    ctx.parameters.Add_Parameter(keys::TimeStamp, "T1");
  }
  // One exchange and one row after a connection, all of it through the writers.
  void logOnce() {
    ctx.comsLog.AllowLog();
    ctx.series.AllowLog();
    // Each connection makes a new measurement set, and with it a new table.
    ctx.parameters.Add_Parameter(keys::sessiontime, 100.0 * ++connections);
    ctx.comsLog.Add(0x10420546, 0x00420000);
    ctx.series.AddData(1.0, {{"power(dBm)", 13.5}});
    ctx.comsLog.flush();
    ctx.series.flush();
    ctx.sessionCsv.flush();
  }
};

}  // namespace

TEST(LogStatus, ALogThatCannotBeWrittenIsToldWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& logs)> spoil;
    const char* stopped;  // how each line begins
    const char* reason;
  } cases[] = {
      {"Logfiles is a file", [](const fs::path& logs) { std::ofstream(logs) << "not a folder"; },
       "Logging stopped: could not create the ", "Not a directory"},
  // Symbolic links (MinGW's std::filesystem makes none) and /dev/full are POSIX.
#ifndef _WIN32
      {"a path under a regular file",
       [](const fs::path& logs) {
         std::ofstream(logs.parent_path() / "plain") << "x";
         fs::create_directory_symlink(logs.parent_path() / "plain" / "sub", logs);
       },
       "Logging stopped: could not create the ", "Not a directory"},
      {"a full disk",
       [](const fs::path& logs) {
         fs::create_directories(logs);
         fs::create_symlink("/dev/full", logs / "COMS_SN1_T1.txt");
         fs::create_symlink("/dev/full", logs / "DATA_SN1_T1.txt");
         fs::create_symlink("/dev/full", logs / "DATA_SN1_T1.csv");
       },
       "Logging stopped: could not write the ", "No space left on device"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    c.spoil(rig.logs());
    ::testing::internal::CaptureStdout();
    rig.logOnce();
    const std::string console = ::testing::internal::GetCapturedStdout();
    const std::string text = rig.ctx.logStatus.text();
    const std::vector<std::string> logs = {
        std::string(c.stopped) + "COMS log file " + (rig.logs() / "COMS_SN1_T1.txt").string(),
        std::string(c.stopped) + "data log file " + (rig.logs() / "DATA_SN1_T1.txt").string(),
        std::string(c.stopped) + "session CSV file " + (rig.logs() / "DATA_SN1_T1.csv").string()};
    // One line per log, in the order they failed (the writers fail on threads of their own).
    std::vector<std::string> lines;
    for (std::size_t start = 0, nl; start <= text.size(); start = nl + 1) {
      nl = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, nl - start));
    }
    ASSERT_EQ(lines.size(), logs.size()) << text;
    for (const auto& log : logs)
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(log, 0) == 0; }),
                1)
          << log << "\n"
          << text;
    for (const auto& line : lines) EXPECT_NE(line.find(c.reason), std::string::npos) << text;
    // The console hears of it as well, once per log.
    for (const char* file : {"COMS_SN1_T1.txt", "DATA_SN1_T1.txt", "DATA_SN1_T1.csv"})
      EXPECT_NE(console.find(file), std::string::npos) << file << "\n" << console;
    // The ring and the series store go on regardless.
    EXPECT_EQ(rig.ctx.comsLog.length(), 1u);
    EXPECT_EQ(rig.ctx.series.pointCount(), 1u);
  }
}

TEST(LogStatus, AMendedFolderIsTriedAtTheNextConnectionAndTheResumptionIsTold) {
  Rig rig;
  std::ofstream(rig.logs()) << "not a folder";
  ::testing::internal::CaptureStdout();
  rig.logOnce();
  // More exchanges of the same connection do not try again.
  rig.ctx.comsLog.Add(1, 2);
  EXPECT_EQ(rig.ctx.logStatus.text().find("Logging stopped: "), 0u);

  fs::remove(rig.logs());
  fs::create_directories(rig.logs());
  rig.logOnce();  // the next connection
  const std::string console = ::testing::internal::GetCapturedStdout();
  const auto coms = rig.logs() / "COMS_SN1_T1.txt";
  const auto data = rig.logs() / "DATA_SN1_T1.txt";
  const auto table = rig.logs() / "DATA_SN1_T1.csv";
  EXPECT_EQ(rig.ctx.logStatus.text(), "Logging resumed: the COMS log file " + coms.string() +
                                          " was created\nLogging resumed: the data log file " + data.string() +
                                          " was created\nLogging resumed: the session CSV file " + table.string() +
                                          " was created");
  const std::string comsText = readFile(coms);
  EXPECT_EQ(comsText.rfind("Timestamp = ", 0), 0u) << comsText;
  EXPECT_TRUE(comsText.ends_with(" Sent = 0x00420000 Received = 0x10420546 \n")) << comsText;
  EXPECT_EQ(std::count(comsText.begin(), comsText.end(), '\n'), 1) << comsText;
  EXPECT_EQ(readFile(data), "\nTimestamp = 1.000 power(dBm) = 13.500 ");
  const std::string tableText = readFile(table);
  EXPECT_EQ(tableText.rfind("# serial: SN1\n", 0), 0u) << tableText;
  EXPECT_NE(tableText.find("\ntime_iso,elapsed_s,power(dBm) [dBm]\n"), std::string::npos) << tableText;
  EXPECT_TRUE(tableText.ends_with(",1.000,13.5\n")) << tableText;
  EXPECT_NE(console.find("Logging resumed: the COMS log file"), std::string::npos) << console;
}

TEST(LogStatus, LogsThatAreWrittenTellNothing) {
  Rig rig;
  fs::create_directories(rig.logs());
  std::string heard = "nothing";
  rig.ctx.logStatus.setListener([&heard](const std::string& text) { heard = text; });
  rig.logOnce();
  EXPECT_EQ(rig.ctx.logStatus.text(), "");
  EXPECT_EQ(heard, "nothing");
  rig.ctx.logStatus.setListener(nullptr);
}
