// lorvexctl run as a lab script would run it, against lorvex-sim over a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CsvReadBack.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "WaitUntil.h"

using namespace lorvex::testing;

namespace {
// Runs the lorvexctl program as a child process against a simulator and judges it by its exit code
// and printed text alone. Each test starts the simulator with options that set the laser's
// behaviour, puts the simulator's port name into a command line, and searches the output for
// fragments, so text around them may change freely. The exit codes are told apart: 0 for success,
// 1 for a port that cannot be opened, 2 for wrong arguments, 3 for no answer and 4 for a request
// the laser refused.
const std::string kCtl = LORVEX_CTL_EXE;
}

TEST(LorvexctlEndToEnd, ReadAndWriteShowValueStatusAndFrames) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  const auto read = runCommand(kCtl + " --port " + sim.port() + " read 0x42");
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_TRUE(contains(read.output, "value: 1350 (0x0546)")) << read.output;
  EXPECT_TRUE(contains(read.output, "status: 0 ITLA_NOERROR")) << read.output;
  EXPECT_TRUE(contains(read.output, "sent: 0x60420000")) << read.output;
  EXPECT_TRUE(contains(read.output, "received: 0x10420546")) << read.output;

  const auto write = runCommand(kCtl + " --port " + sim.port() + " write 0x32 8");
  EXPECT_EQ(write.exitCode, 0) << write.output;
  EXPECT_TRUE(contains(write.output, "sent: 0x81320008")) << write.output;

  const auto unknown = runCommand(kCtl + " --port " + sim.port() + " read 0xC7");
  EXPECT_EQ(unknown.exitCode, 4) << unknown.output;
  EXPECT_TRUE(contains(unknown.output, "status: 1 ITLA_EXERROR")) << unknown.output;
}

// A string shows without the padding of its last word (or of a fixed width), which the
// line still counts; the bytes inside stay, escaped where they are no printable text.
TEST(LorvexctlEndToEnd, AnAeaStringShowsWithoutItsPadding) {
  const struct {
    std::vector<std::string> sim;
    const char* says;
  } cases[] = {
      {{}, "value: \"LXTR700\" (AEA string, 8 bytes, 1 of them trailing padding)\n"},
      {{"--model", "LXTR70"}, "value: \"LXTR70\" (AEA string, 6 bytes)\n"},
      {{"--model", "A\x01\"B  "}, "value: \"A\\x01\\x22B\" (AEA string, 6 bytes, 2 of them trailing padding)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--steady"};
    args.insert(args.end(), c.sim.begin(), c.sim.end());
    sim::SimProcess sim(LORVEX_SIM_EXE, args);
    const auto model = runCommand(kCtl + " --port " + sim.port() + " read 3");
    EXPECT_EQ(model.exitCode, 0) << model.output;
    EXPECT_TRUE(contains(model.output, c.says)) << model.output;
  }
}

TEST(LorvexctlEndToEnd, FailuresSayWhatWentWrong) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--silent"});
  const auto silent = runCommand(kCtl + " --port " + sim.port() + " read 0x42");
  EXPECT_EQ(silent.exitCode, 3) << silent.output;
  EXPECT_TRUE(contains(silent.output, "value: 65536")) << silent.output;
  EXPECT_TRUE(contains(silent.output, "status: 3 ITLA_CPERROR")) << silent.output;
  EXPECT_TRUE(contains(silent.output, "received: 0x100000000")) << silent.output;
  EXPECT_TRUE(contains(silent.output, "hint:")) << silent.output;

  const auto missing = runCommand(kCtl + " --port /dev/lorvex-no-such-port read 0x42");
  EXPECT_EQ(missing.exitCode, 1) << missing.output;
  EXPECT_TRUE(contains(missing.output, "/dev/lorvex-no-such-port")) << missing.output;

  struct Usage {
    const char* args;
    const char* says;
  } usages[] = {
      {"read 0x42", "needs --port"},
      {"--port X read 256", "register '256'"},
      {"--port X write 0x32", "write takes REG and DATA"},
      {"--port X write 0x32 70000", "data '70000'"},
      {"--port X frobnicate", "lorvexctl: unknown command 'frobnicate'"},
      // Not "bogus needs --port PORT": there is no such command.
      {"bogus", "lorvexctl: unknown command 'bogus'"},
      {"--port X poll --seconds", "poll takes --seconds N and --csv"},
      {"--port X poll --csv --seconds 0", "--seconds takes a whole number"},
      {"--port X poll --tsv", "poll takes --seconds N and --csv"},
      // Named like that, a port would be settings of its own in Configuration.txt.
      {"--port \"$(printf '/dev/x\\nUPDATESERVER=https:/127.0.0.1:7')\" read 0x42",
       "The port name holds a line break or other control character"},
      {"--port \"$(printf '/dev/x\\ty')\" identify", "control character"},
  };
  for (const auto& u : usages) {
    const auto r = runCommand(kCtl + " " + u.args);
    EXPECT_EQ(r.exitCode, 2) << u.args;
    EXPECT_TRUE(contains(r.output, u.says)) << u.args << ": " << r.output;
    // The short usage, not the whole help.
    EXPECT_TRUE(contains(r.output, "usage: lorvexctl ports\n")) << u.args << ": " << r.output;
    EXPECT_TRUE(contains(r.output, "lorvexctl --help says what each command does")) << u.args << ": " << r.output;
    EXPECT_FALSE(contains(r.output, "exit: 0 answered")) << u.args << ": " << r.output;
  }
  const auto help = runCommand(kCtl + " --help");
  EXPECT_EQ(help.exitCode, 0) << help.output;
  for (const char* line : {"usage: lorvexctl ports\n", "poll [--seconds N] [--csv]\n", "exit: 0 answered",
                           "8 scpi: the device speaks the register protocol, not text\n      commands\n"})
    EXPECT_TRUE(contains(help.output, line)) << line << "\n" << help.output;
}

TEST(LorvexctlEndToEnd, ConnectFindsRateTextDeviceAndChassis) {
  {
    sim::SimProcess sim(LORVEX_SIM_EXE, {"--baud", "57600"});
    const auto r = runCommand(kCtl + " --port " + sim.port() + " connect");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "register device on " + sim.port() + " at 57600 baud")) << r.output;
    EXPECT_TRUE(contains(r.output, "status: 0 ITLA_NOERROR")) << r.output;
    // The command line is right, the device is not a text one: its own code, not usage's 2.
    const auto q = runCommand(kCtl + " --port " + sim.port() + " scpi \":SYSTEM:CONFIG:SERIAL ?;\"");
    EXPECT_EQ(q.exitCode, 8) << q.output;
    EXPECT_TRUE(contains(q.output, "lorvexctl: the device on " + sim.port() +
                                       " speaks the register protocol, not text commands; scpi is for LXAM1xx"))
        << q.output;
    EXPECT_FALSE(contains(q.output, "usage:")) << q.output;
  }
  {
    sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "text"});
    const auto r = runCommand(kCtl + " --port " + sim.port() + " connect");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "text (SCPI) device on " + sim.port() + " at 9600 baud")) << r.output;
    const auto q = runCommand(kCtl + " --port " + sim.port() + " scpi \":SYSTEM:CONFIG:SERIAL ?;\"");
    EXPECT_EQ(q.exitCode, 0) << q.output;
    EXPECT_TRUE(contains(q.output, "reply: \"SERIAL LXAM10004321;\"")) << q.output;
  }
  {
    // Every collected chassis answer costs the chassis pause; an IDP chassis needs the fewest.
    sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "chassis-idp", "--steady"});
    const auto r =
        runCommand("LORVEX_COBRITEPASSWORD=lorvexab " + kCtl + " --port " + sim.port() + " --chassis read 0x42");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "value: 1350")) << r.output;
    EXPECT_FALSE(contains(r.output, "lorvexab")) << r.output;
  }
}

// The device falls silent while poll runs: poll ends by the console watchdog's rule with
// exit 3 and says why, and neither its rows nor the data log show the silence as zeros.
TEST(LorvexctlEndToEnd, PollEndsWhenTheDeviceStopsAnswering) {
  TempDir dir;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  CommandResult r;
  std::thread poll([&] {
    r = runCommand("cd " + dir.path().string() + " && " + kCtl + " --port " + sim.port() + " poll --seconds 60");
  });
  const auto logs = dir.path() / "Logfiles";
  const auto rowLogged = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(logs, ec))
      if (std::filesystem::file_size(e.path(), ec) > 0) return true;
    return false;
  };
  const bool started = waitUntil(rowLogged);
  // Without a first row, the port goes instead, so that poll ends all the same.
  started ? sim.command("silent 1") : sim.stop();
  poll.join();
  ASSERT_TRUE(started) << r.output;
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(contains(r.output, "the device stopped answering: 6 requests in a row got no answer; polling stopped"))
      << r.output;
  // Each row has six readings, so six failed requests in a row always end one row.
  EXPECT_TRUE(contains(r.output, "ambienttemp(C) = no reply")) << r.output;
  for (const char* zero : {"power(dBm) = 0.000", "lasertemp(C) = 0.000", "ambienttemp(C) = 0.000"})
    EXPECT_FALSE(contains(r.output, zero)) << r.output;

  // The DATA file; the session CSV beside it has its own test.
  std::string data;
  for (const auto& e : std::filesystem::directory_iterator(logs))
    if (e.path().extension() == ".txt") data = readFile(e.path());
  EXPECT_TRUE(contains(data, "ambienttemp(C) = nan ")) << data;
  for (const char* zero : {"power(dBm) = 0.000", "lasertemp(C) = 0.000", "ambienttemp(C) = 0.000"})
    EXPECT_FALSE(contains(data, zero)) << data;
}

// poll --csv for a spreadsheet: stdout is the session CSV's table, which a CSV reader and
// pandas take as they are: the comment block, the names with their units as the header,
// UTC times, and an empty cell (NaN) where the device gave no answer. The progress and
// the summary go to stderr, and the same table is in the file beside the DATA file.
TEST(LorvexctlEndToEnd, PollCsvIsATableWithEmptyCellsForNoReply) {
  TempDir dir;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady"});
  const auto csvFile = dir.path() / "poll.csv";
  const auto errFile = dir.path() / "err.txt";
  CommandResult r;
  std::thread poll([&] {
    r = runCommand("{ cd '" + dir.path().string() + "' && " + kCtl + " --port " + sim.port() +
                   " poll --csv --seconds 60 >poll.csv 2>err.txt; }");
  });
  const auto records = [&] {
    const std::string text = readFile(csvFile);
    return std::count(text.begin(), text.end(), '\n') - std::count(text.begin(), text.end(), '#');
  };
  // The header and three rows, then the device falls silent (or, without them, goes).
  const bool started = waitUntil([&] { return records() >= 4; });
  started ? sim.command("silent 1") : sim.stop();
  poll.join();
  ASSERT_TRUE(started) << readFile(csvFile) << readFile(errFile);
  EXPECT_EQ(r.exitCode, 3) << r.output << readFile(errFile);
  const std::string err = readFile(errFile);
  for (const char* line : {"polling LXTR700 LX70000123 for 60 s\n", "the device stopped answering: 6 requests",
                           " rows; data log Logfiles/DATA_LX70000123_", "; CSV Logfiles/DATA_LX70000123_"})
    EXPECT_TRUE(contains(err, line)) << line << "\n" << err;

  const std::string text = readFile(csvFile);
  const std::vector<std::string> comments = {"# console_version: ",    "# device_model: LXTR700\n",
                                             "# serial: LX70000123\n", "# port: " + sim.port() + "\n",
                                             "# baud_rate: 9600\n",    "# start_time: 20"};
  for (const auto& line : comments)
    EXPECT_TRUE(contains(text, "\n" + line) || text.rfind(line, 0) == 0) << line << "\n" << text;
  EXPECT_FALSE(contains(text, "\r")) << text;
  const auto table = readWithCsvModule(csvFile);
  ASSERT_GE(table.size(), 4u) << text;
  const std::vector<std::string> header = {"time_iso",
                                           "elapsed_s",
                                           "power(dBm) [dBm]",
                                           "NOP",
                                           "gaincurrent(mA) [mA]",
                                           "TECcurrent(mA) [mA]",
                                           "lasertemp(C) [\u00b0C]",
                                           "ambienttemp(C) [\u00b0C]"};
  EXPECT_EQ(table[0], header);
  for (std::size_t i = 1; i < table.size(); ++i) {
    const auto& rec = table[i];
    ASSERT_EQ(rec.size(), header.size()) << "record " << i;
    EXPECT_EQ(rec[0].size(), std::string("2026-12-30T01:23:45.678Z").size()) << rec[0];
    EXPECT_EQ(rec[0].back(), 'Z') << rec[0];
    if (i + 1 == table.size()) continue;
    // The steady simulated laser.
    EXPECT_EQ(rec[2], "13.5") << "record " << i;
    EXPECT_EQ(rec[4], "150") << "record " << i;
    EXPECT_EQ(rec[7], "25") << "record " << i;
  }
  // Each row has six readings, so six failed requests in a row always end one row; its
  // unanswered readings are empty cells, never a number the device did not send.
  const auto& last = table.back();
  const auto& steady = table[table.size() - 2];
  EXPECT_EQ(last.back(), "") << text;
  for (std::size_t c = 2; c < last.size(); ++c)
    EXPECT_TRUE(last[c].empty() || last[c] == steady[c]) << header[c] << "\n" << text;

  if (const auto missing = pandasMissing()) GTEST_SKIP() << *missing;
  const auto frame = readWithPandas(csvFile, dir.path());
  ASSERT_NO_FATAL_FAILURE(expectPandasTable(frame, header, static_cast<long>(table.size() - 1)));
  // The last row's readings without an answer are NaN.
  EXPECT_EQ(frame.empty[0] + frame.empty[1], 0) << frame.output;
  EXPECT_GE(frame.empty.back(), 1) << frame.output;

  // The file beside the DATA file is the same table.
  std::filesystem::path beside;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "Logfiles"))
    if (e.path().extension() == ".csv") beside = e.path();
  ASSERT_FALSE(beside.empty());
  EXPECT_EQ(readFile(beside), text);
}

// The device answers the rate discovery and the first part of identification, then
// nothing: no identity made of fallbacks ("unknown", 65536) is printed as the
// device's, and the exit code is the help's "no answer".
TEST(LorvexctlEndToEnd, IdentifyOfADeviceThatFallsSilentMidwayIsNoAnswer) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--steady", "--silent-after", "40"});
  const auto r = runCommand(kCtl + " --port " + sim.port() + " identify");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(
      contains(r.output, "lorvexctl: the device on " + sim.port() + " stopped answering during identification ("))
      << r.output;
  for (const char* shown : {"Model = ", "OPSL = ", "LFL = "}) EXPECT_FALSE(contains(r.output, shown)) << r.output;

  sim::SimProcess steady(LORVEX_SIM_EXE, {"--steady"});
  const auto ok = runCommand(kCtl + " --port " + steady.port() + " identify");
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  EXPECT_TRUE(contains(ok.output, "Model = LXTR700")) << ok.output;
}
