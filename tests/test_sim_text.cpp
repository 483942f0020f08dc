// The LXAM1xx text device of the simulator: its commands, how it tells junk
// from text, its cut-reply fault, and one round over a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PtyServer.h"
#include "ScpiDevice.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using sim::ScpiDevice;
using sim::TimePoint;

const TimePoint t0{};

// With drift off, the power reading is a fixed -3.00 and can be compared as text.
sim::ScpiConfig steady() {
  sim::ScpiConfig cfg;
  cfg.powerWobble = 0;
  return cfg;
}

// Feeds `bytes` at `at`; the replies, as text, in order.
std::vector<std::string> feed(ScpiDevice& d, const std::string& bytes, TimePoint at = t0) {
  // The length comes from the string's size, so zero bytes reach the device too. Input left
  // unfinished by an earlier call is still pending in `d`.
  std::vector<sim::Answer> out;
  d.onBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), at, out);
  std::vector<std::string> replies;
  for (const sim::Answer& a : out) replies.emplace_back(a.reply.begin(), a.reply.end());
  return replies;
}

// One command on a fresh device; nullopt unless exactly one answer came.
struct Reply {
  std::string text;
  // Input bytes the answer stands for; for a command that is its whole text with the ';'.
  std::size_t requestBytes = 0;
  // 0 means the answer brings no change of rate.
  int newBaud = 0;
};
std::optional<Reply> ask(const std::string& command, const sim::ScpiConfig& cfg = steady()) {
  ScpiDevice d(cfg);
  std::vector<sim::Answer> out;
  d.onBytes(std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()), t0, out);
  if (out.size() != 1) return std::nullopt;
  return Reply{std::string(out[0].reply.begin(), out[0].reply.end()), out[0].requestBytes, out[0].newBaud};
}

// The upper limit is inclusive: 1567 is accepted and 1568 gives a range error. 1550.5 is refused
// as a value instead, since it is not a whole number. Each row uses a fresh device, so a
// wavelength set in one row does not show in a later one.
TEST(ScpiDevice, AnswersCommands) {
  struct Case {
    const char* request;
    const char* expected;
    int newBaud = 0;
  } cases[] = {
      {":SYSTEM:CONFIG:SERIAL ?;", "SERIAL LXAM10004321;"},
      {":SYSTEM:CONFIG:MODEL ?;", "MODEL LXAM100;"},
      {":SYSTEM:CONFIG:FWVERSION ?;", "FWVERSION 210;"},
      {":SYSTEM:POWER:MIN;", "POWER:MIN -10.00 dBm;"},
      {":SYSTEM:POWER:MAX;", "POWER:MAX 10.00 dBm;"},
      {":SYSTEM:WAVELENGTH:MIN;", "WAVELENGTH:MIN 1527 nm;"},
      {":SYSTEM:WAVELENGTH:MAX;", "WAVELENGTH:MAX 1567 nm;"},
      {":SYSTEM:WAVELENGTH ?;", "WAVELENGTH 1550 nm;"},
      {":SYSTEM:POWER ?;", "POWER -3.00 dBm;"},
      // Heads are case-insensitive, and "X?" asks like "X ?".
      {":system:config:model ?;", "MODEL LXAM100;"},
      {":SYSTEM:WAVELENGTH?;", "WAVELENGTH 1550 nm;"},
      {":SYSTEM:WAVELENGTH 1530;", "WAVELENGTH 1530 nm;"},
      {":SYSTEM:WAVELENGTH 1567;", "WAVELENGTH 1567 nm;"},
      {":SYSTEM:WAVELENGTH 1568;", "ERROR range;"},
      {":SYSTEM:WAVELENGTH 1550.5;", "ERROR value;"},
      {":SYSTEM:CONFIG:SERIAL X1;", "ERROR value;"},
      {":SYSTEM:CONFIG:BAUDRATE 115200;", "BAUDRATE 115200;", 115200},
      {":SYSTEM:CONFIG:BAUDRATE 12345;", "ERROR value;"},
      {":SYSTEM:CONFIG:BAUDRATE;", "ERROR value;"},
      // Firmware lines and their end.
      {":SYSTEM:FWDATA 0A1B2C3D;", "OK;"},
      {":;", "OK;"},
      {"*IDN?;", "ERROR unknown;"},
      {":LASER:ON;", "ERROR unknown;"},
  };
  for (const Case& c : cases) {
    const auto r = ask(c.request);
    // Stops before the dereferences below when there was not exactly one answer.
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->text, c.expected) << c.request;
    EXPECT_EQ(r->newBaud, c.newBaud) << c.request;
    EXPECT_EQ(r->requestBytes, std::string(c.request).size()) << c.request;
  }

  sim::ScpiConfig cfg = steady();
  cfg.serial = "S-9";
  cfg.model = "LXAM150";
  cfg.fwVersion = 305;
  cfg.wavelength = 1540;
  EXPECT_EQ(ask(":SYSTEM:CONFIG:SERIAL ?;", cfg)->text, "SERIAL S-9;");
  EXPECT_EQ(ask(":SYSTEM:CONFIG:MODEL ?;", cfg)->text, "MODEL LXAM150;");
  EXPECT_EQ(ask(":SYSTEM:CONFIG:FWVERSION ?;", cfg)->text, "FWVERSION 305;");
  EXPECT_EQ(ask(":SYSTEM:WAVELENGTH ?;", cfg)->text, "WAVELENGTH 1540 nm;");
}

TEST(ScpiDevice, AnswersEachFourJunkBytesWithAAAA) {
  struct Chunk {
    // Literals with zero bytes need the `s` suffix; as a plain C string they would end at the
    // first zero.
    std::string bytes;
    // Offset from t0, so the pause cases need no waiting: 20 ms between chunks keeps the three
    // junk bytes, 100 ms drops them.
    std::chrono::milliseconds at = 0ms;
  };
  struct Case {
    const char* name;
    // The chunks go to one device, so unfinished input carries over. Junk also adds up across a
    // command: two bytes before it and two after make one AAAA.
    std::vector<Chunk> chunks;
    std::vector<std::string> expected;  // all replies, in order
  } cases[] = {
      {"register nop probe", {{"\0\0\0\0"s}}, {"AAAA"}},
      {"two frames at once", {{"\0\0\0\0\x10\x42\0\0"s}}, {"AAAA", "AAAA"}},
      {"frame in pieces", {{"\0\0"s}, {"\0"s}, {"\0"s}}, {"AAAA"}},
      {"three bytes are not enough", {{"\0\0\0"s}}, {}},
      {"commands between junk", {{"\0\0:SYSTEM:CONFIG:MODEL ?;\0\0"s}}, {"MODEL LXAM100;", "AAAA"}},
      {"command in pieces", {{":SYSTEM:WAVE"}, {"LENGTH ?"}, {";"}}, {"WAVELENGTH 1550 nm;"}},
      // A binary byte inside a command makes the whole of it junk: 5 + 3 bytes.
      {"command broken by binary", {{":SYS\0"s}, {"\0\0\0"s}}, {"AAAA", "AAAA"}},
      {"stray ';' is junk", {{";;;;"}}, {"AAAA"}},
      // A pause forgets junk short of four, so a stray byte does not shift later probes.
      {"pause forgets junk", {{"\0\0\0"s, 0ms}, {"\0"s, 100ms}}, {}},
      {"no pause keeps it", {{"\0\0\0"s, 0ms}, {"\0"s, 20ms}}, {"AAAA"}},
  };
  for (const Case& c : cases) {
    ScpiDevice d(steady());
    std::vector<std::string> got;
    for (const Chunk& ch : c.chunks) {
      auto r = feed(d, ch.bytes, t0 + ch.at);
      got.insert(got.end(), r.begin(), r.end());
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }

  // A garbled line drops a half-received command.
  ScpiDevice d(steady());
  EXPECT_TRUE(feed(d, ":SYSTEM:CONF").empty());
  // The complete command sent next gets its normal reply, which shows that ":SYSTEM:CONF" no
  // longer stands in front of it.
  d.resetInput();
  EXPECT_EQ(feed(d, ":SYSTEM:CONFIG:MODEL ?;"), std::vector<std::string>{"MODEL LXAM100;"});
}

TEST(ScpiDevice, KeepsWavelengthAndCountsFirmwareLines) {
  ScpiDevice d(steady());
  feed(d, ":SYSTEM:WAVELENGTH 1533;");
  EXPECT_EQ(d.wavelength(), 1533);
  feed(d, ":SYSTEM:WAVELENGTH 2000;");  // refused: unchanged
  EXPECT_EQ(feed(d, ":SYSTEM:WAVELENGTH ?;"), std::vector<std::string>{"WAVELENGTH 1533 nm;"});
  d.setWavelength(1560);
  EXPECT_EQ(feed(d, ":SYSTEM:WAVELENGTH ?;"), std::vector<std::string>{"WAVELENGTH 1560 nm;"});

  // Firmware lines count; queries, the end marker and unknown commands do not.
  EXPECT_EQ(feed(d, ":SYSTEM:FW 01;:SYSTEM:FW 02;:SYSTEM:POWER ?;:FOO;:SYSTEM:FW 03;:;").size(), 6u);
  EXPECT_EQ(d.firmwareLines(), 3);
  // Without the reset to 0 the next line would make the count 4.
  d.setFirmwareLines(0);
  feed(d, ":SYSTEM:FW 04;");
  EXPECT_EQ(d.firmwareLines(), 1);
}

// The 14-character reply is cut after 7. The rest, "XAM100;", is held back and comes in the same
// answer as the next reply, so the two run together.
TEST(ScpiDevice, TruncatedReplyEndsWithTheNext) {
  ScpiDevice d(steady());
  d.truncateNext();
  EXPECT_EQ(feed(d, ":SYSTEM:CONFIG:MODEL ?;"), std::vector<std::string>{"MODEL L"});
  EXPECT_EQ(feed(d, ":SYSTEM:CONFIG:MODEL ?;"), std::vector<std::string>{"XAM100;MODEL LXAM100;"});
  EXPECT_EQ(feed(d, "\0\0\0\0"s), std::vector<std::string>{"AAAA"});  // only once
}

TEST(ScpiDevice, PowerReadingDriftsAroundMinusThree) {
  ScpiDevice d;  // drift on by default
  bool moved = false;
  // Forty readings 300 ms apart cover 11.7 s of device time, over which at least one must differ
  // from -3.00.
  for (int i = 0; i < 40; ++i) {
    const auto r = feed(d, ":SYSTEM:POWER ?;", t0 + i * 300ms);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].starts_with("POWER ") && r[0].ends_with(" dBm;")) << r[0];
    // Skips the six characters of "POWER ", which the assertion above has made sure of; strtod
    // stops at the space before dBm.
    const double p = std::strtod(r[0].c_str() + 6, nullptr);
    EXPECT_NEAR(p, -3.0, 0.10) << r[0];
    moved = moved || r[0] != "POWER -3.00 dBm;";
  }
  EXPECT_TRUE(moved);
}

// ---------------------------------------------------------------- over a pty

speed_t speedCode(int baud) { return baud == 115200 ? B115200 : B9600; }

// Raw mode matters because replies carry no newline: in line mode the terminal would hold them
// back, and it could also echo. CLOCAL ignores modem lines and CREAD turns the receiver on.
bool setBaud(int fd, int baud) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, speedCode(baud));
  ::cfsetospeed(&t, speedCode(baud));
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// Sends `request` and reads until `want` bytes came or `timeout` passed.
std::string transact(int fd, const std::string& request, std::size_t want, std::chrono::milliseconds timeout = 2000ms) {
  // A short write counts as failure; the text returned cannot equal an expected reply, so the
  // caller's comparison reports it.
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return "write failed";
  std::string got;
  // One deadline covers the whole reply, so bytes that trickle in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.size() < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The check on `left` must come before poll(), which takes a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[64];
    // Asks for no more than is still missing, so bytes past `want` stay queued for the next call.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(ScpiDevice, ServedOnAPtyAndSwitchesRate) {
  sim::PtyServer server(std::make_unique<ScpiDevice>(steady()), sim::ServerOptions{.baud = 9600});
  server.start();
  const int fd = ::open(server.portPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(setBaud(fd, 9600));

  EXPECT_EQ(transact(fd, "\0\0\0\0"s, 4), "AAAA");
  const std::string wl = "WAVELENGTH 1550 nm;";
  EXPECT_EQ(transact(fd, ":SYSTEM:WAVELENGTH ?;", wl.size()), wl);

  // The reply to the rate change comes at the old rate; after it, only the new one works.
  const std::string ack = "BAUDRATE 115200;";
  EXPECT_EQ(transact(fd, ":SYSTEM:CONFIG:BAUDRATE 115200;", ack.size()), ack);
  // The server is at 115200 and the client still at 9600, so nothing may come back. This step
  // waits out its full timeout, hence 300 ms rather than the default 2 s.
  EXPECT_EQ(transact(fd, ":SYSTEM:WAVELENGTH ?;", wl.size(), 300ms), "");
  ASSERT_TRUE(setBaud(fd, 115200));
  EXPECT_EQ(transact(fd, ":SYSTEM:WAVELENGTH ?;", wl.size()), wl);
  EXPECT_EQ(server.baud(), 115200);
  ::close(fd);
}

}  // namespace
