// The remote control's sweep over the console's own core, connected to a simulated laser
// on a pseudo-terminal that holds its pending flags after each set: the settings and
// their units, a sweep that runs on its own thread and the steps each client reads once,
// a stop, the refusals (the mode's rule, the write lock, settings while it runs), and a
// sweep beside the polling and another client where no frame of theirs comes between
// the frames of a step.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LaserModel.h"
#include "PtyServer.h"
#include "ScpiTestClient.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/ITLAConstants.h"
#include "remote/ListenAddress.h"
#include "remote/RemoteControl.h"
#include "session/CoreContext.h"
#include "state/ParameterKeys.h"

using namespace lorvex;
using namespace lorvex::testing;
using namespace std::chrono_literals;
namespace remote = lorvex::remote;

namespace {

// Sends sweep commands over a loopback socket to a RemoteControl that works on a full CoreContext
// and a simulated laser behind a pseudo-terminal. SetUp connects the laser before it opens the
// remote port, and TearDown closes them in the opposite order. A test sets the mode and range,
// starts with :SOUR:WAV:SWE 1, polls until the sweep reports 0 and then reads its result and rows.
// The last test also parses the communication log, where each exchange names its client, to check
// how the frames of several threads were interleaved.
sim::LaserConfig settlingLaser() {
  sim::LaserConfig cfg;
  cfg.settleTime = 60ms;
  return cfg;
}

struct RemoteSweep : ::testing::Test {
  // The order counts: the laser's data is read and the Connected key is set before a remote client
  // can send a command.
  void SetUp() override {
    server.start();
    ASSERT_TRUE(core.router.ITLAConnect(server.portPath()));
    core.identification.GetDeviceData();
    core.parameters.Add_Parameter(keys::Connected, true);
    ASSERT_TRUE(control.start("127.0.0.1:0").ok);
    // The start asked for port 0, so the real port has to be taken from the address in the status.
    port = remote::parseListenAddress(control.status().address)->port;
  }
  void TearDown() override {
    control.stop();
    core.router.ITLADisconnect();
  }

  // The line's answers, then the error entry it left (read by a line of its own: a line
  // with a command error runs nothing, so no query of its own would answer).
  std::string ask(ScpiTestClient& client, const std::string& line) {
    // Sends both lines together, then reads until the error entry arrives, however many answers
    // come before it. It takes one entry from the queue per call, so a line that leaves two errors
    // would pass the second on to the next call.
    if (!client.send(line + "\n:SYST:ERR?\n")) return "(not sent)";
    std::string out;
    for (;;) {
      const auto answer = client.readLine();
      if (!answer) return out + "(no answer)";
      const auto comma = answer->find(",\"");
      // An error entry is a number followed by ," as in -222,"Data out of range...": the comma is
      // at 4 and the first character that is no digit or minus is also at 4. The column list
      // "index","cycle" fails this because it starts with a quote at 0.
      const bool entry = comma != std::string::npos && comma > 0 && answer->find_first_not_of("-0123456789") == comma;
      out += *answer;
      if (entry) return out;
      out += " | ";
    }
  }
  // The query also answers 0 before a first start, so this means something only after a start was
  // accepted.
  bool finished(ScpiTestClient& client) { return client.ask(":SOUR:WAV:SWE?") == "0"; }

  // Members are built in this order and destroyed in reverse: control goes before the core it
  // uses, and the core before its directory.
  TempDir dir;
  sim::PtyServer server{std::make_unique<sim::LaserModel>(settlingLaser())};
  session::CoreContext core{dir.path()};
  remote::RemoteControl control{core, {}};
  std::uint16_t port = 0;
};

// Splits at each comma and knows nothing of quotes, so it suits the numeric rows of :READ:DATA?
// but not quoted text. An empty line gives no fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

}  // namespace

TEST_F(RemoteSweep, SettingsTakeTheModesUnitsAndAnswerInTheBaseUnit) {
  ScpiTestClient c(port);
  ASSERT_TRUE(c.connected());
  // The rows share one client and run in order, so each builds on the mode set above it. Values
  // come back in Hz for FTF, so -1GHZ reads -1E+09, and in dBm for power, so 10MW reads 1E+01.
  // 9.91E+37 is SCPI's not-a-number and stands for a value not set.
  const struct {
    const char* line;
    const char* reads;  // the answer and the error entry, or the error entry alone
  } rows[] = {
      {":SOUR:WAV:SWE:MODE FTF;MODE?", "FTF | 0,\"No error\""},
      {":SOUR:WAV:SWE:STAR -1GHZ;STAR?", "-1E+09 | 0,\"No error\""},
      {":SOUR:WAV:SWE:STOP 1000000000;STOP?", "1E+09 | 0,\"No error\""},
      {":SOUR:WAV:SWE:STEP 250MHZ;STEP?", "2.5E+08 | 0,\"No error\""},
      {":SOUR:WAV:SWE:STEP 3DBM", "-131,\"Invalid suffix;HZ, KHZ, MHZ, GHZ or THZ expected\""},
      // Another mode clears the values, whose unit it changes.
      {":SOUR:WAV:SWE:MODE POWER;STAR?", "9.91E+37 | 0,\"No error\""},
      {":SOUR:WAV:SWE:STAR 10MW;STAR?", "1E+01 | 0,\"No error\""},
      {":SOUR:WAV:SWE:STEP 0.5DB;STEP?", "5E-01 | 0,\"No error\""},
      {":SOUR:WAV:SWE:MODE CHAN;STAR 3;STAR?", "3E+00 | 0,\"No error\""},
      {":SOUR:WAV:SWE:STAR 3GHZ", "-131,\"Invalid suffix;a channel number takes no unit\""},
      {":SOUR:WAV:SWE:MODE SWEEP", "-224,\"Illegal parameter value;FREQuency, CHANnel, FTF, SILK or POWer expected\""},
      {":SOUR:WAV:SWE:DWEL 0.25;DWEL?", "2.5E-01 | 0,\"No error\""},
      {":SOUR:WAV:SWE:DWEL -1", "-222,\"Data out of range;a dwell of 0 to 86400 s\""},
      {":SOUR:WAV:SWE:CYCL 3;CYCL?", "3 | 0,\"No error\""},
      {":SOUR:WAV:SWE:CYCL 0", "-222,\"Data out of range;parameter 1: 1 to 100000 allowed\""},
      {":SOUR:WAV:SWE:REP TWOWAY;REP?", "TWOW | 0,\"No error\""},
      {":SOUR:WAV:SWE:READ \"power, lasertemp\";READ?", "\"power,lasertemp\" | 0,\"No error\""},
      {":SOUR:WAV:SWE:READ \"power,voltage\"",
       "-224,\"Illegal parameter value;no channel \"\"voltage\"\" on this device; :READ:CATalog? lists them\""},
      {":SOUR:WAV:SWE?", "0 | 0,\"No error\""},
      {":SOUR:WAV:SWE:PROG?", "0,0,9.91E+37 | 0,\"No error\""},
  };
  for (const auto& r : rows) EXPECT_EQ(ask(c, r.line), r.reads) << r.line;
}

TEST_F(RemoteSweep, ASweepRunsOnItsOwnThreadAndEachClientReadsItsStepsOnce) {
  ScpiTestClient c(port), other(port);
  ASSERT_TRUE(c.connected() && other.connected());
  ASSERT_EQ(ask(c, ":OUTP ON"), "0,\"No error\"");
  // From -1 to 1 GHz in steps of 0.5 GHz gives five values with both ends included.
  ASSERT_EQ(ask(c, ":SOUR:WAV:SWE:MODE FTF;STAR -1GHZ;STOP 1GHZ;STEP 0.5GHZ;READ \"power\""), "0,\"No error\"");
  EXPECT_EQ(c.ask(":READ:DATA:COL?"), "\"index\",\"cycle\",\"ftf [Hz]\",\"elapsed_s\",\"outcome\",\"power [dBm]\"");
  ASSERT_EQ(ask(c, ":SOUR:WAV:SWE 1"), "0,\"No error\"");
  ASSERT_TRUE(waitUntil([&] { return finished(c); }));
  EXPECT_EQ(c.ask(":SOUR:WAV:SWE:RES?"), "\"sweep done: 5 steps\"");
  EXPECT_EQ(c.ask(":SOUR:WAV:SWE:PROG?"), "5,5,0E+00");

  const auto data = c.ask(":READ:DATA?");
  ASSERT_TRUE(data);
  const auto f = fields(*data);
  // Five rows of six columns arrive as one flat line of 30 fields, in the column order asked for
  // above. Column k of a step is f[step * 6 + k], so the tuning of step 2 is f[14].
  ASSERT_EQ(f.size(), 5u * 6) << *data;
  const char* values[] = {"-1E+09", "-5E+08", "0E+00", "5E+08", "1E+09"};
  for (std::size_t step = 0; step < 5; ++step) {
    EXPECT_EQ(f[step * 6], std::to_string(step));
    EXPECT_EQ(f[step * 6 + 1], "0");
    EXPECT_EQ(f[step * 6 + 2], values[step]);
    EXPECT_EQ(f[step * 6 + 4], "0") << "done";
    EXPECT_NE(f[step * 6 + 5], "9.91E+37") << "the laser answered its power";
  }
  // The read position belongs to the client: this one has used up its rows, while the other still
  // gets the same line from the first step.
  EXPECT_EQ(c.ask(":READ:DATA?"), "") << "each step is read once";
  EXPECT_EQ(other.ask(":READ:DATA?"), *data) << "by each client";
  // The store holds the fine tune in MHz: the last step, 1E+09 Hz, is 1000 there.
  EXPECT_EQ(core.parameters.Get_Parameter(keys::FTF).asInt(), 1000) << "the store follows, as after the tab's Update";
}

TEST_F(RemoteSweep, SettingsWaitWhileASweepRunsAndAStopEndsItAfterTheStepInFlight) {
  ScpiTestClient c(port);
  ASSERT_TRUE(c.connected());
  // The dwell of an hour keeps the sweep at its first step for the whole test, so the refusals
  // below meet a running sweep. From 0 to 1 GHz by 0.25 GHz makes the five steps in the progress.
  ASSERT_EQ(ask(c, ":OUTP ON;:SOUR:WAV:SWE:MODE FTF;STAR 0;STOP 1GHZ;STEP 0.25GHZ;DWEL 3600;READ \"power\""),
            "0,\"No error\"");
  ASSERT_EQ(ask(c, ":SOUR:WAV:SWE 1"), "0,\"No error\"");
  // The first two fields are the steps done and the steps in all. The third one changes with time,
  // so only the prefix is compared.
  ASSERT_TRUE(waitUntil([&] { return c.ask(":SOUR:WAV:SWE:PROG?").value_or("").rfind("1,5,", 0) == 0; }));
  EXPECT_EQ(ask(c, ":SOUR:WAV:SWE?"), "1 | 0,\"No error\"");
  EXPECT_EQ(ask(c, ":SOUR:WAV:SWE:STAR 1"),
            "-221,\"Settings conflict;a sweep runs; its settings change after :SOUR:WAV:SWE 0\"");
  EXPECT_EQ(ask(c, ":SOUR:WAV:SWE 1"), "-221,\"Settings conflict;a sweep runs already; :SOUR:WAV:SWE 0 stops it\"");
  ASSERT_EQ(ask(c, ":SOUR:WAV:SWE 0"), "0,\"No error\"");
  // Accepting the stop does not mean that the sweep's thread has finished, so the result is read
  // after the state has gone back to 0.
  ASSERT_TRUE(waitUntil([&] { return finished(c); }));
  EXPECT_EQ(c.ask(":SOUR:WAV:SWE:RES?"), "\"sweep stopped after 1 of 5 steps\"");
  // One row of six columns: the step that was done before the stop is kept.
  EXPECT_EQ(fields(c.ask(":READ:DATA?").value_or("")).size(), 6u);
}

TEST_F(RemoteSweep, AStartTheModesRuleOrTheLockRefusesSaysWhyAndNothingRuns) {
  ScpiTestClient c(port), holder(port);
  ASSERT_TRUE(c.connected() && holder.connected());
  ASSERT_EQ(ask(c, ":OUTP OFF;:SOUR:WAV:SWE:MODE FTF;STAR 0;STOP 1GHZ;STEP 0.5GHZ"), "0,\"No error\"");
  EXPECT_EQ(ask(c, ":SOUR:WAV:SWE 1"),
            "-221,\"Settings conflict;the fine tune steps with the output on, as the Settings tab tunes it: switch the "
            "output on first\"");
  // Values go 0, 0.5 and so on up to 7 GHz; 6.5 is the first past the limit of 6 and is the one
  // named. The output is still off here, so the range is refused ahead of the output rule.
  EXPECT_EQ(ask(c, ":SOUR:WAV:SWE:STOP 7GHZ;:SOUR:WAV:SWE 1"),
            "-221,\"Settings conflict;ftf 6.5 GHz is outside the laser's -6 to 6 GHz (+-FTFR)\"");
  // Changing the mode clears start, stop and step, so the start finds nothing to run with.
  EXPECT_EQ(ask(c, ":SOUR:WAV:SWE:MODE POW;:SOUR:WAV:SWE 1"),
            "-221,\"Settings conflict;set :SOUR:WAV:SWE:STARt, STOP and STEP first (after MODE)\"");
  ASSERT_EQ(holder.ask(":SYST:LOCK:REQ?"), "1");
  // Starting a sweep counts as a write, so another client's lock refuses it before the settings
  // matter.
  const std::string refused = ask(c, ":SOUR:WAV:SWE 1");
  EXPECT_EQ(refused.rfind("-200,", 0), 0u) << refused;
  EXPECT_EQ(c.ask(":SOUR:WAV:SWE?"), "0");
  EXPECT_EQ(c.ask(":READ:DATA?"), "");
}

TEST_F(RemoteSweep, NoOtherFrameComesBetweenTheFramesOfAStepBesideThePollingAndAnotherClient) {
  // The log's folder has to be there before logging is allowed, since the test reads the file
  // back.
  std::filesystem::create_directories(dir.path() / "Logfiles");
  core.comsLog.AllowLog();
  core.measurements.create_measurement();
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::thread polling([&] {
    while (!done) {
      core.measurements.next_measurement();
      ++polls;
    }
  });
  ScpiTestClient c(port), reader(port);
  ASSERT_TRUE(c.connected() && reader.connected());
  std::thread reading([&] {
    while (!done) reader.ask(":READ? \"lasertemp\"");
  });
  // Waits until polling has sent something, so that the sweep really runs beside it.
  ASSERT_TRUE(waitUntil([&] { return polls > 0; }));
  // From -1 to 1 GHz by 0.25 GHz makes nine steps. The gain current is named last, and its read
  // marks the end of a step in the log below.
  ASSERT_EQ(ask(c, ":OUTP ON;:SOUR:WAV:SWE:MODE FTF;STAR -1GHZ;STOP 1GHZ;STEP 0.25GHZ;READ \"power,gaincurrent\""),
            "0,\"No error\"");
  ASSERT_EQ(ask(c, ":SOUR:WAV:SWE 1"), "0,\"No error\"");
  ASSERT_TRUE(waitUntil([&] { return finished(c); }));
  done = true;
  polling.join();
  reading.join();
  EXPECT_EQ(c.ask(":SOUR:WAV:SWE:RES?"), "\"sweep done: 9 steps\"");

  // Each exchange of the COMS file: its register, whether a write, and its client.
  core.comsLog.flush();
  const std::string text = readFile(core.comsLog.filePath());
  std::stringstream file(text);
  struct Exchange {
    int reg;
    bool write;
    std::string client;
  };
  std::vector<Exchange> all;
  for (std::string line; std::getline(file, line);) {
    const auto sent = line.find("Sent = 0x");
    ASSERT_NE(sent, std::string::npos) << line;
    // "Sent = 0x" is 9 characters long and eight hex digits follow. Bits 16 to 23 hold the
    // register and bit 24 marks a write, so 01350005 is a write to register 0x35.
    const unsigned long frame = std::stoul(line.substr(sent + 9, 8), nullptr, 16);
    // The name runs from behind "Client = ", 9 characters, up to but without the line's last
    // character. An exchange without a client gets an empty name.
    const auto client = line.find("Client = ");
    all.push_back({static_cast<int>((frame >> 16) & 0xFF), ((frame >> 24) & 1) != 0,
                   client == std::string::npos ? "" : line.substr(client + 9, line.size() - client - 10)});
  }
  const std::string sweeper = "sweep:127.0.0.1:" + std::to_string(c.localPort());
  int steps = 0, othersDuring = 0;
  // Starting at the size lets std::min take the first match. Together they enclose the sweep's
  // exchanges from its first to its last.
  std::size_t first = all.size(), last = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].client != sweeper) continue;
    first = std::min(first, i);
    last = i;
    // Among the sweep's own exchanges a write to the fine tune register opens a step; the others
    // are passed over here and checked as part of the step's run.
    if (!(all[i].reg == REG_Ftf && all[i].write)) continue;
    // A step: its write, the NOP reads, the two readings, all the sweep's and in one run.
    ++steps;
    std::size_t end = i;
    while (end < all.size() && !(all[end].reg == REG_Currents && !all[end].write)) ++end;
    ASSERT_LT(end, all.size()) << "a step without its readings";
    for (std::size_t k = i; k <= end; ++k)
      EXPECT_EQ(all[k].client, sweeper) << "exchange " << k << " (register " << all[k].reg << ") inside step " << steps;
  }
  EXPECT_EQ(steps, 9) << text.substr(0, 2000);
  // The loop above has shown the steps to be free of foreign exchanges, so those counted here lie
  // between steps. Without them the test would prove nothing, as nobody would have competed for
  // the link.
  for (std::size_t i = first; i < last; ++i) othersDuring += all[i].client != sweeper;
  EXPECT_GT(othersDuring, 0) << "the polling and the other client went on between the steps";
}
