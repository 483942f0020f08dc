// The simulator's laser chassis (IDP and DX kinds): its text commands, the
// bypass to the lasers in its slots, its faults, and one session through the
// lorvex-sim executable.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ChassisDevice.h"
#include "SimProcess.h"
#include "link/Frame.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using sim::ChassisDevice;
using sim::ChassisKind;
using sim::TimePoint;

const TimePoint t0{};
constexpr ChassisKind kIdp = ChassisKind::Idp, kDx = ChassisKind::Dx;

// Slot 1 refused, lasers in 2..4, no drift.
sim::ChassisConfig config(ChassisKind kind) {
  sim::ChassisConfig cfg;
  cfg.kind = kind;
  cfg.slots = {2, 3, 4};
  cfg.password = "secret";
  cfg.laser.powerWobble = cfg.laser.tempWobble = 0;
  return cfg;
}

std::vector<std::string> feed(ChassisDevice& d, const std::string& bytes) {
  std::vector<sim::Answer> out;
  d.onBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), t0, out);
  std::vector<std::string> replies;
  for (const sim::Answer& a : out) replies.emplace_back(a.reply.begin(), a.reply.end());
  return replies;
}

// The single reply to `command`; "<n replies>" when there is not exactly one.
std::string ask(ChassisDevice& d, const std::string& command) {
  const auto r = feed(d, command);
  return r.size() == 1 ? r[0] : "<" + std::to_string(r.size()) + " replies>";
}

// Byte 0 of a correct reply frame, in hex as the chassis writes it.
std::string b0(int status, int reg, int data) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%x", lorvex::buildReply(status, reg, data)[0]);
  return buf;
}

TEST(ChassisDevice, AnswersCommands) {
  const std::string read42 = b0(0, 0x42, 1350) + ",42,5,46;";
  const std::string xe01 = b0(1, 0x01, 0) + ",1,0,0;";
  const std::string write31 = b0(0, 0x31, 1500) + ",31,5,dc;";
  // "Lorvex" and "LXTR700" (odd: no pad byte) fetched through the AEA register.
  const std::string manufacturer = b0(2, 0x02, 6) + ",2,4c,6f,72,76,65,78;";
  const std::string model = b0(2, 0x03, 7) + ",3,4c,58,54,52,37,30,30;";

  struct Case {
    ChassisKind kind;
    bool login;
    std::string request;
    std::string expected;
  } cases[] = {
      {kIdp, false, "*IDN?;", "CoBrite IDP 4-slot chassis SN 4711;"},
      {kDx, false, "*IDN?;", "CBDX 2.0 chassis SN 0815;"},
      {kIdp, false, "WAV? 1,1,2;", "1550.000;"},
      {kDx, false, "WAV? 1,1,4;", "1550.000;"},
      {kIdp, false, "WAV? 1,1,1;", "illegal slot;"},
      {kDx, false, "WAV? 1,1,5;", "illegal slot;"},
      {kIdp, false, "WAV? 1,2;", "ERR;"},
      {kIdp, false, "pass secret;", "password accepted;"},
      {kIdp, false, "pass lorvexab;", "password rejected;"},
      {kDx, false, "pass secret;", ";"},
      {kDx, false, "pass;", "denied: bad password;"},
      {kDx, false, "quiet 1;", "ERR;"},
      {kDx, true, "quiet 1;", ";"},
      {kIdp, true, "quiet 1;", ";"},
      {kIdp, false, "frobnicate;", "ERR unknown;"},
      {kDx, true, "byp;", "ERR;"},
      // The IDP echoes byp commands and a line feed; the DX does not.
      {kIdp, true, "byp 1,1,2,0,42,0,0;", "byp 1,1,2,0,42,0,0;\n" + read42},
      {kDx, true, "byp 1,1,2,0,42,0,0;", read42},
      {kIdp, false, "byp 1,1,2,0,42,0,0;", "byp 1,1,2,0,42,0,0;\nERR;"},
      {kDx, false, "byp 1,1,2,0,42,0,0;", "ERR;"},
      {kDx, true, "byp 1,1,4,1,31,5,dc;", write31},
      {kDx, true, "byp 1,1,3,0,1,0,0;", xe01},
      {kDx, true, "byp 1,1,2,0,2,0,0;", manufacturer},
      {kIdp, true, "byp 1,1,2,0,3,0,0;", "byp 1,1,2,0,3,0,0;\n" + model},
      // Refused or missing slots, and malformed fields.
      {kDx, true, "byp 1,1,1,0,42,0,0;", "ERR;"},
      {kDx, true, "byp 1,1,5,0,42,0,0;", "ERR;"},
      {kDx, true, "byp 1,1,2,0,42,0;", "ERR;"},
      {kDx, true, "byp 1,1,2,2,42,0,0;", "ERR;"},
      {kDx, true, "byp 1,1,2,0,142,0,0;", "ERR;"},
      {kDx, true, "byp 1,1,2,0,zz,0,0;", "ERR;"},
      {kDx, true, "byp 2,1,2,0,42,0,0;", "ERR;"},
  };
  for (const Case& c : cases) {
    ChassisDevice d(config(c.kind));
    if (c.login) feed(d, "pass secret;");
    EXPECT_EQ(ask(d, c.request), c.expected) << (c.kind == kIdp ? "IDP " : "DX ") << c.request;
  }
}

TEST(ChassisDevice, BypassReachesTheLaserInItsSlot) {
  ChassisDevice d(config(kDx));
  EXPECT_EQ(d.laser(1), nullptr);
  ASSERT_NE(d.laser(3), nullptr);
  EXPECT_FALSE(d.loggedIn());
  feed(d, "pass secret;");
  EXPECT_TRUE(d.loggedIn());

  // A write lands in that slot's laser only.
  feed(d, "byp 1,1,3,1,31,5,dc;");
  EXPECT_EQ(d.laser(3)->registerValue(0x31), 1500);
  EXPECT_EQ(d.laser(2)->registerValue(0x31), 1350);
  EXPECT_EQ(ask(d, "byp 1,1,3,0,42,0,0;"), b0(0, 0x42, 1500) + ",42,5,dc;");

  // Each laser has its own serial; the chassis fetched the whole string, so nothing stays pending.
  EXPECT_EQ(ask(d, "byp 1,1,4,0,4,0,0;"), b0(2, 0x04, 12) + ",4,4c,58,37,30,30,30,30,31,32,33,2d,34;");
  EXPECT_EQ(ask(d, "byp 1,1,4,0,b,0,0;"), b0(1, 0x0B, 0) + ",b,0,0;");

  // A wrong password logs out again.
  feed(d, "pass nope;");
  EXPECT_EQ(ask(d, "byp 1,1,3,0,42,0,0;"), "ERR;");

  sim::ChassisConfig bad;
  bad.slots = {1, 5};
  EXPECT_THROW(ChassisDevice{bad}, std::out_of_range);
}

TEST(ChassisDevice, TakesCommandsFromAByteStream) {
  ChassisDevice d(config(kIdp));
  // A register probe's zero bytes and line ends are no part of a command.
  EXPECT_TRUE(feed(d, "\0\0\0\0"s).empty());
  EXPECT_EQ(feed(d, "\r\n*ID"), std::vector<std::string>{});
  EXPECT_EQ(feed(d, "N?;WAV? 1,1,1;WAV"),
            (std::vector<std::string>{"CoBrite IDP 4-slot chassis SN 4711;", "illegal slot;"}));
  EXPECT_EQ(feed(d, "? 1,1,3;"), std::vector<std::string>{"1550.000;"});

  std::vector<sim::Answer> out;
  const std::string cmd = "*IDN?;";
  d.onBytes(std::span(reinterpret_cast<const std::uint8_t*>(cmd.data()), cmd.size()), t0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].requestBytes, cmd.size());

  // A garbled line drops the half-received command.
  feed(d, "WAV? 1,");
  d.resetInput();
  EXPECT_EQ(ask(d, "*IDN?;"), "CoBrite IDP 4-slot chassis SN 4711;");
}

// Fields of a bypass answer after the echo, as the console splits them.
std::vector<std::string> fields(std::string reply) {
  if (const auto nl = reply.find('\n'); nl != std::string::npos) reply.erase(0, nl + 1);
  std::vector<std::string> out;
  std::string item;
  for (char ch : reply.substr(0, reply.size() - 1)) {
    if (ch == ',') out.push_back(std::exchange(item, {}));
    else item.push_back(ch);
  }
  out.push_back(item);
  return out;
}

TEST(ChassisDevice, Faults) {
  for (ChassisKind kind : {kIdp, kDx}) {
    ChassisDevice d(config(kind));
    d.setGarbage(true);
    for (const char* c : {"*IDN?;", "pass secret;", "byp 1,1,2,0,42,0,0;"}) EXPECT_EQ(ask(d, c), "zz,qq,!!;") << c;
    d.setGarbage(false);
    feed(d, "pass secret;");

    // A field above 255 in string answers only.
    d.setBigField(true);
    const auto aea = fields(ask(d, "byp 1,1,2,0,2,0,0;"));
    EXPECT_GT(aea.size(), 4u);
    EXPECT_TRUE(
        std::any_of(aea.begin(), aea.end(), [](const std::string& f) { return std::stoi(f, nullptr, 16) > 255; }));
    EXPECT_EQ(fields(ask(d, "byp 1,1,2,0,42,0,0;")), (std::vector<std::string>{b0(0, 0x42, 1350), "42", "5", "46"}));
    d.setBigField(false);
    for (const std::string& f : fields(ask(d, "byp 1,1,2,0,2,0,0;"))) EXPECT_LE(std::stoi(f, nullptr, 16), 255);
  }
}

// ---------------------------------------------------------------- executable

#ifdef LORVEX_SIM_EXE
// Sends `request`, reads until the answer's final ';' or `timeout`.
std::string transact(int fd, const std::string& request, std::chrono::milliseconds timeout = 2000ms) {
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return "write failed";
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.empty() || got.back() != ';') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(ChassisDevice, SessionThroughTheExecutable) {
  // The chassis profile's rate is 115200 without --baud.
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "chassis-idp", "--slots", "2,3", "--password", "pw", "--steady"});
  const int fd = ::open(sim.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, B115200);
  ::cfsetospeed(&t, B115200);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);

  EXPECT_EQ(transact(fd, "*IDN?;"), "CoBrite IDP 4-slot chassis SN 4711;");
  EXPECT_EQ(transact(fd, "WAV? 1,1,1;"), "illegal slot;");
  EXPECT_EQ(transact(fd, "pass pw;"), "password accepted;");
  EXPECT_EQ(transact(fd, "byp 1,1,2,0,42,0,0;"), "byp 1,1,2,0,42,0,0;\n" + b0(0, 0x42, 1350) + ",42,5,46;");
  ::close(fd);
}
#endif

}  // namespace
