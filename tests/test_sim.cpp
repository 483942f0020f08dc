// The device simulator: the laser's register behaviour through handle(), and
// the pseudo-terminal server and executable as a console meets them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "PtyPort.h"
#include "PtyServer.h"
#include "SimProcess.h"
#include "link/Frame.h"

namespace {

using namespace std::chrono_literals;
using sim::Bytes;
using sim::Frame;
using sim::LaserModel;
using sim::TimePoint;

Frame rd(int reg) { return lorvex::buildRequest(reg, 0, false); }
Frame wr(int reg, int data) { return lorvex::buildRequest(reg, data & 0xFFFF, true); }
Frame reply(int status, int reg, int data) { return lorvex::buildReply(status, reg, data & 0xFFFF); }
int dataOf(const Frame& f) { return f[2] << 8 | f[3]; }
int statusOf(const Frame& f) { return f[0] & 3; }

sim::LaserConfig steadyConfig() {
  sim::LaserConfig cfg;
  cfg.powerWobble = 0;
  cfg.tempWobble = 0;
  return cfg;
}

const TimePoint t0{};

// ---------------------------------------------------------------- register model

TEST(LaserModel, AnswersSingleRequests) {
  Frame badSum = rd(0x42);
  badSum[0] ^= 0x10;
  Frame reservedBit = rd(0x42);  // checksum right, bit 1 set
  reservedBit[0] = static_cast<std::uint8_t>(lorvex::checksum(0x02, 0x42, 0, 0) << 4 | 0x02);

  struct Case {
    const char* name;
    Frame request;
    Frame expected;
  } cases[] = {
      {"nop", rd(0x00), reply(0, 0x00, 0)},
      {"unknown read", rd(0x01), reply(1, 0x01, 0)},
      {"unknown write", wr(0xC7, 7), reply(1, 0xC7, 0)},
      {"bad request checksum", badSum, reply(1, 0x42, 0)},
      {"reserved bits set", reservedBit, reply(1, 0x42, 0)},
      {"aea read with nothing pending", rd(0x0B), reply(1, 0x0B, 0)},
      {"write to read-only", wr(0x42, 100), reply(1, 0x42, 0)},
      {"write to a string", wr(0x02, 1), reply(1, 0x02, 0)},
      {"string read gives length", rd(0x02), reply(2, 0x02, 6)},
      {"words read gives length", rd(0x57), reply(2, 0x57, 4)},
      {"output power", rd(0x42), reply(0, 0x42, 1350)},
      {"temperature", rd(0x43), reply(0, 0x43, 3500)},
      {"min power", rd(0x50), reply(0, 0x50, 700)},
      {"max power", rd(0x51), reply(0, 0x51, 1800)},
      {"laser off at power-up", rd(0x32), reply(0, 0x32, 0)},
      {"lowest THz", rd(0x52), reply(0, 0x52, 191)},
      {"lowest 0.1 GHz", rd(0x53), reply(0, 0x53, 5000)},
      {"highest THz", rd(0x54), reply(0, 0x54, 196)},
      {"highest 0.1 GHz", rd(0x55), reply(0, 0x55, 2500)},
      {"laser THz follows first channel", rd(0x40), reply(0, 0x40, 193)},
      {"laser 0.1 GHz follows first channel", rd(0x41), reply(0, 0x41, 1000)},
      {"setpoint below min", wr(0x31, 600), reply(1, 0x31, 0)},
      {"setpoint above max", wr(0x31, 1801), reply(1, 0x31, 0)},
      {"negative setpoint", wr(0x31, -100), reply(1, 0x31, 0)},
  };
  for (const Case& c : cases) {
    LaserModel m(steadyConfig());
    EXPECT_EQ(m.handle(c.request, t0), c.expected) << c.name;
  }

  sim::LaserConfig flagged = steadyConfig();
  flagged.nopFlags = 0x0010;
  EXPECT_EQ(LaserModel(flagged).handle(rd(0x00), t0), reply(0, 0x00, 0x0010));
}

// Fetches an AEA answer as a console does; nullopt if the device misbehaves.
std::optional<std::string> fetchAea(LaserModel& m, int reg) {
  const Frame first = m.handle(rd(reg), t0);
  if (statusOf(first) != sim::kStatusAEA) return std::nullopt;
  const int len = dataOf(first);
  std::string s;
  for (int i = 0; i < (len + 1) / 2; ++i) {
    const Frame f = m.handle(rd(0x0B), t0);
    if (statusOf(f) != sim::kStatusOk || f[1] != 0x0B) return std::nullopt;
    s.push_back(static_cast<char>(f[2]));
    s.push_back(static_cast<char>(f[3]));
  }
  // Exactly that many reads: the next finds nothing pending.
  if (m.handle(rd(0x0B), t0) != reply(1, 0x0B, 0)) return std::nullopt;
  return s;
}

TEST(LaserModel, HandsOutStringsTwoBytesPerRead) {
  sim::LaserConfig cfg = steadyConfig();
  cfg.serial = "SN-42";
  cfg.release = "FW 9.9.9 777";
  LaserModel m(cfg);
  using namespace std::string_literals;
  struct Case {
    int reg;
    std::string expected;  // odd lengths end in the pad byte
  } cases[] = {
      {0x02, "Lorvex"},
      {0x03, "LXTR700\0"s},
      {0x04, "SN-42\0"s},
      {0x06, "FW 9.9.9 777"},
      {0x57, "\x00\xFA\x05\xDC"s},  // TEC 250, gain 1500 big-endian
      {0x58, "\x0D\xAC\x09\xC4"s},  // 3500, 2500
  };
  for (const Case& c : cases) EXPECT_EQ(fetchAea(m, c.reg), c.expected) << std::hex << c.reg;

  // A new string read restarts; other requests in between leave it pending.
  m.handle(rd(0x03), t0);
  EXPECT_EQ(m.handle(rd(0x0B), t0), reply(0, 0x0B, 'L' << 8 | 'X'));
  m.handle(rd(0x02), t0);
  EXPECT_EQ(m.handle(rd(0x42), t0), reply(0, 0x42, 1350));
  EXPECT_EQ(m.handle(rd(0x0B), t0), reply(0, 0x0B, 'L' << 8 | 'o'));
}

TEST(LaserModel, WritesReadBackWithDerivedRegisters) {
  struct Write {
    int reg, value;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    int reg;
    int expected;  // raw 16-bit reply data
  } cases[] = {
      {"setpoint", {{0x31, 1500}}, 0x31, 1500},
      {"output follows setpoint", {{0x31, 1500}}, 0x42, 1500},
      {"signed fine tune", {{0x62, -50}}, 0x62, 0xFFCE},
      {"first channel THz", {{0x35, 194}}, 0x40, 194},
      {"first channel 0.1 GHz", {{0x36, 2500}}, 0x41, 2500},
      {"channel steps the grid", {{0x30, 3}}, 0x41, 2000},
      {"grid carry into THz", {{0x34, 1000}, {0x30, 11}}, 0x40, 194},
      {"laser on", {{0x32, 8}}, 0x32, 8},
      {"mode", {{0x90, 1}}, 0x90, 1},
  };
  for (const Case& c : cases) {
    LaserModel m(steadyConfig());
    for (const Write& w : c.writes) ASSERT_EQ(m.handle(wr(w.reg, w.value), t0), reply(0, w.reg, w.value)) << c.name;
    EXPECT_EQ(m.handle(rd(c.reg), t0), reply(0, c.reg, c.expected)) << c.name;
  }

  LaserModel m(steadyConfig());
  m.handle(wr(0x62, -50), t0);
  EXPECT_EQ(m.registerValue(0x62), -50);
  m.setRegister(0x42, 1234);
  EXPECT_EQ(m.handle(rd(0x42), t0), reply(0, 0x42, 1234));
  m.setRegister(0xC7, 9);  // unknown registers can be added
  EXPECT_EQ(m.handle(rd(0xC7), t0), reply(0, 0xC7, 9));
}

TEST(LaserModel, OutputPowerDriftsAroundItsValue) {
  LaserModel m;  // default drift on
  bool moved = false;
  for (int i = 0; i < 50; ++i) {
    const int p = static_cast<std::int16_t>(dataOf(m.handle(rd(0x42), t0 + i * 300ms)));
    EXPECT_NEAR(p, 1350, 10);
    moved = moved || p != 1350;
  }
  EXPECT_TRUE(moved);
}

TEST(LaserModel, SlowWriteMakesTheDeviceBusy) {
  sim::LaserConfig cfg = steadyConfig();
  cfg.busyTime = 100ms;
  LaserModel m(cfg);

  EXPECT_EQ(m.handle(wr(0x62, 5), t0), reply(0, 0x62, 5));  // not a slow register
  EXPECT_EQ(m.handle(rd(0x42), t0), reply(0, 0x42, 1350));

  EXPECT_EQ(m.handle(wr(0x32, 8), t0), reply(0, 0x32, 8));
  const TimePoint during = t0 + 50ms;
  EXPECT_EQ(m.handle(rd(0x42), during), reply(3, 0x42, 0));
  EXPECT_EQ(m.handle(wr(0x31, 1000), during), reply(3, 0x31, 0));
  EXPECT_EQ(m.handle(rd(0x00), during), reply(0, 0x00, sim::kPendingFlag));

  const TimePoint after = t0 + 100ms;
  EXPECT_EQ(m.handle(rd(0x00), after), reply(0, 0x00, 0));
  EXPECT_EQ(m.handle(rd(0x31), after), reply(0, 0x31, 1350));  // the busy write was refused
}

// Bytes in, answers out, as the server feeds the device.
std::vector<Frame> feed(sim::Device& d, const Bytes& bytes, TimePoint at = t0) {
  std::vector<sim::Answer> out;
  d.onBytes(bytes, at, out);
  std::vector<Frame> frames;
  for (const sim::Answer& a : out) {
    EXPECT_EQ(a.reply.size(), 4u);
    EXPECT_EQ(a.requestBytes, 4u);
    Frame f{};
    std::copy_n(a.reply.begin(), 4, f.begin());
    frames.push_back(f);
  }
  return frames;
}

TEST(LaserModel, FramesBytesAndRecoversFromAStrayByte) {
  LaserModel m(steadyConfig());
  const Frame a = rd(0x50), b = rd(0x51);
  // Split and joined requests answer in order.
  EXPECT_TRUE(feed(m, {a[0], a[1], a[2]}).empty());
  EXPECT_EQ(feed(m, {a[3], b[0], b[1], b[2], b[3]}), (std::vector{reply(0, 0x50, 700), reply(0, 0x51, 1800)}));

  // A phantom byte puts the device a byte ahead: it answers stray + 3 bytes
  // before the console has sent the fourth, taking byte 0 for the register.
  const Frame r = rd(0x42);
  const auto early = feed(m, {0x00, r[0], r[1], r[2]});
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0][1], r[0]);
  EXPECT_TRUE(feed(m, {r[3]}).empty());
  // The console pads with zero bytes until a reply comes, then resends.
  int zeros = 0;
  while (feed(m, {0x00}).empty()) ASSERT_LT(++zeros, 4);
  EXPECT_EQ(zeros, 2);
  EXPECT_EQ(feed(m, Bytes(r.begin(), r.end())), std::vector{reply(0, 0x42, 1350)});

  // A pause inside a frame drops its first bytes: the device falls back in step.
  EXPECT_TRUE(feed(m, {r[0], r[1]}, t0).empty());
  EXPECT_TRUE(feed(m, {r[0]}, t0 + 40ms).empty());  // 40 ms is no pause yet
  EXPECT_EQ(feed(m, Bytes(r.begin(), r.end()), t0 + 100ms), std::vector{reply(0, 0x42, 1350)});
}

TEST(LaserModel, WithoutAFrameGapKeepsAHalfFrameForever) {
  sim::LaserConfig cfg = steadyConfig();
  cfg.frameGap = sim::kKeepHalfFrames;
  LaserModel m(cfg);
  const Frame r = rd(0x42);
  // A stray byte, then a whole frame: the device answers the stray byte and our
  // first three, and keeps our fourth byte however long the line stays quiet.
  EXPECT_EQ(feed(m, {0x00, r[0], r[1], r[2]}, t0).size(), 1u);
  EXPECT_TRUE(feed(m, {r[3]}, t0).empty());
  EXPECT_TRUE(feed(m, {r[0], r[1]}, t0 + 1h).empty());
  const auto late = feed(m, {r[2]}, t0 + 2h);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0][1], r[0]);  // still a byte out of step: our byte 0 taken for the register
}

// ---------------------------------------------------------------- over a pty

using Port = lorvex::testing::PtyPort;

Bytes bytes(const Frame& f) { return Bytes(f.begin(), f.end()); }

struct Served {
  explicit Served(sim::ServerOptions opts = {}) : server(std::make_unique<LaserModel>(steadyConfig()), opts) {
    server.start();
  }
  sim::PtyServer server;
};

TEST(PtyServer, AnswersOnlyAtItsOwnBaudRate) {
  Served s;
  ASSERT_FALSE(s.server.portPath().empty());
  {
    Port port(s.server.portPath(), 9600);
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.transact(rd(0x00)), bytes(reply(0, 0x00, 0)));
    EXPECT_EQ(port.transact(rd(0x03)), bytes(reply(2, 0x03, 7)));
    EXPECT_EQ(port.transact(rd(0x0B)), bytes(reply(0, 0x0B, 'L' << 8 | 'X')));

    port.setBaud(19200);
    EXPECT_TRUE(port.transact(rd(0x00), 300ms).empty());
    port.setBaud(9600);
    EXPECT_EQ(port.transact(rd(0x42)), bytes(reply(0, 0x42, 1350)));
    EXPECT_EQ(s.server.requestCount(), 4u);
  }
  // Closing and reopening the port leaves the device reachable.
  Port again(s.server.portPath(), 9600);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.transact(rd(0x50)), bytes(reply(0, 0x50, 700)));
}

TEST(PtyServer, AppliesReplyFaults) {
  struct Case {
    const char* name;
    std::function<void(sim::PtyServer&)> apply;
    std::size_t replyBytes;
    bool checksumOk;
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"silent", [](auto& s) { s.setSilent(true); }, 0, false, 0ms},
      {"bad checksum", [](auto& s) { s.setBadChecksum(1); }, 4, false, 0ms},
      {"partial", [](auto& s) { s.setPartialReply(2); }, 2, false, 0ms},
      {"slow", [](auto& s) { s.setSlowMs(120); }, 4, true, 120ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Served s;
    Port port(s.server.portPath(), 9600);
    ASSERT_TRUE(port.ok());
    c.apply(s.server);
    const auto began = std::chrono::steady_clock::now();
    const Bytes got = port.transact(rd(0x42), 400ms);
    EXPECT_GE(std::chrono::steady_clock::now() - began, c.atLeast);
    ASSERT_EQ(got.size(), c.replyBytes);
    if (got.size() == 4) {
      const lorvex::ReplyValues v{got[0], got[1], got[2], got[3]};
      EXPECT_EQ(lorvex::checksumOk(v), c.checksumOk);
      EXPECT_EQ(v.data(), 1350);
    }
    EXPECT_EQ(s.server.requestCount(), 1u);  // unanswered requests still reach the device
  }

  // "Next N" bad checksums wear off.
  Served s;
  Port port(s.server.portPath(), 9600);
  s.server.setBadChecksum(1);
  EXPECT_NE(port.transact(rd(0x42)), bytes(reply(0, 0x42, 1350)));
  EXPECT_EQ(port.transact(rd(0x42)), bytes(reply(0, 0x42, 1350)));
}

TEST(PtyServer, StrayByteIsRepairedTheConsoleWay) {
  Served s;
  Port port(s.server.portPath(), 9600);
  ASSERT_TRUE(port.ok());
  s.server.injectStray();
  const Frame r = rd(0x51);
  // After three bytes, input is already waiting: the device is out of step.
  ASSERT_TRUE(port.send(Bytes{r[0], r[1], r[2]}));
  EXPECT_EQ(port.receive(4, 1000ms).size(), 4u);
  ASSERT_TRUE(port.send(Bytes{r[3]}));
  // Zero bytes 20 ms apart until a reply comes: three complete the frame (on a
  // machine too slow for 20 ms, the frame gap resets it and a zero NOP answers).
  bool answered = false;
  for (int zeros = 0; zeros < 8 && !answered; ++zeros) {
    port.send(Bytes{0x00});
    answered = port.receive(4, 20ms).size() == 4;
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(port.transact(r), bytes(reply(0, 0x51, 1800)));
}

TEST(PtyServer, VanishRemovesThePort) {
  sim::ServerOptions opts;
  opts.vanishAfter = 2;
  Served s(opts);
  const std::string path = s.server.portPath();
  Port port(path, 9600);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port.transact(rd(0x50)).size(), 4u);
  EXPECT_EQ(port.transact(rd(0x51)).size(), 4u);
  for (int i = 0; i < 200 && !s.server.vanished(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(s.server.vanished());
  struct stat st;
  EXPECT_NE(::stat(path.c_str(), &st), 0);
  // The console's open port hangs up.
  pollfd p{port.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
}

TEST(PtyServer, PacingTakesTheWireTime) {
  sim::ServerOptions opts;
  opts.pace = true;
  Served s(opts);
  Port port(s.server.portPath(), 9600);
  ASSERT_TRUE(port.ok());
  const int n = 5;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) ASSERT_EQ(port.transact(rd(0x42)), bytes(reply(0, 0x42, 1350)));
  // Four request and four reply bytes of 10 bits each, per transaction.
  const std::chrono::duration<double> wire(n * 8 * 10 / 9600.0);
  EXPECT_GE(std::chrono::steady_clock::now() - began, wire);
}

// ---------------------------------------------------------------- executable

#ifdef LORVEX_SIM_EXE
TEST(SimExecutable, PrintsPortAndTakesCommands) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> args = {LORVEX_SIM_EXE, "--stdin-control", "--baud", "115200", "--model", "XYZ"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);

  std::string line;
  for (char ch; line.find('\n') == std::string::npos;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::read(out[0], &ch, 1) != 1) break;
    line.push_back(ch);
  }
  ASSERT_EQ(line.rfind("PORT /dev/", 0), 0u) << line;
  const std::string path = line.substr(5, line.size() - 6);
  {
    Port port(path, 115200);
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.transact(rd(0x03)), bytes(reply(2, 0x03, 3)));

    const std::string cmd = "silent 1\n";
    ASSERT_EQ(::write(in[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
    // The command is taken asynchronously: allow it a while.
    bool quiet = false;
    for (auto until = std::chrono::steady_clock::now() + 5s; !quiet && std::chrono::steady_clock::now() < until;) {
      quiet = port.transact(rd(0x00), 100ms).empty();
      if (!quiet) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(quiet);
  }
  const std::string quit = "quit\n";
  ASSERT_EQ(::write(in[1], quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  int status = -1;
  for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (!WIFEXITED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Nothing but the port line on stdout.
  char rest[64];
  EXPECT_EQ(::read(out[0], rest, sizeof rest), 0);
  ::close(in[1]);
  ::close(out[0]);
}

TEST(SimExecutable, NoFrameTimeoutKeepsAHalfFrameAcrossAPause) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--no-frame-timeout", "--steady"});
  Port port(sim.port(), 9600);
  ASSERT_TRUE(port.ok());
  const Frame r = rd(0x42);
  ASSERT_TRUE(port.send(Bytes{r[0], r[1], r[2]}));
  // Far longer than the default frame gap, which would drop the three bytes.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(port.send(Bytes{r[3]}));
  EXPECT_EQ(port.receive(4, 5000ms), bytes(reply(0, 0x42, 1350)));
}
#endif

}  // namespace
