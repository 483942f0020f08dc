// The SCPI text transport: which replies count as UTF-8, and transactions
// against the simulator's text device over a pseudo-terminal (whole, cut,
// silent, concurrent, across a rate change) and against a scripted port
// (port errors, bad text, replies that trickle in).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Printable.h"

#include "FakeLink.h"
#include "PtyServer.h"
#include "ScpiDevice.h"
#include "link/SCPI.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using lorvex::SCPI;
using lorvex::testing::FakePort;

using lorvex::testing::show;

TEST(Scpi, ValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"WAVELENGTH 1550 nm;", true},
      {"\0\x7f"s, true},
      // Shortest and longest of each length.
      {"\xc2\x80", true},
      {"\xdf\xbf", true},
      {"\xe0\xa0\x80", true},
      {"\xef\xbf\xbf", true},
      {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"25 \xc2\xb0"
       "C, \xce\xbb=1550 nm \xe2\x82\xac \xf0\x9f\x98\x80;",
       true},
      // Either side of the surrogates.
      {"\xed\x9f\xbf", true},
      {"\xee\x80\x80", true},
      // Overlong forms.
      {"\xc0\x80", false},
      {"\xc1\xbf", false},
      {"\xe0\x80\x80", false},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x80\x80\x80", false},
      {"\xf0\x8f\xbf\xbf", false},
      // Surrogates.
      {"\xed\xa0\x80", false},
      {"\xed\xbf\xbf", false},
      // Above U+10FFFF, and lead bytes that can only start such code points.
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\xf7\xbf\xbf\xbf", false},
      {"\xf8\x88\x80\x80\x80", false},
      {"\xfe", false},
      {"\xff", false},
      // Cut short, at the end or by the next character.
      {"\xc2", false},
      {"\xe2\x82", false},
      {"\xf0\x9f\x98", false},
      {"ok \xe2\x82", false},
      {"\xe2\x82;", false},
      {"\xc2"
       "A",
       false},
      {"\xf0\x9f\x98\xc2\xb0", false},
      // Continuation bytes with nothing to continue.
      {"\x80", false},
      {"\xbf", false},
      {"A\x80;", false},
      {"\xc2\xb0\xb0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(lorvex::validUtf8(c.text), c.valid) << show(c.text);
}

// The text device on a pseudo-terminal and a console port open on it.
struct TextDevice {
  sim::PtyServer server;
  std::unique_ptr<lorvex::SerialPort> port;
  SCPI scpi;

  TextDevice() : server(std::make_unique<sim::ScpiDevice>(steady())) {
    server.start();
    lorvex::OpenResult r = scpi.SCPIConnect(server.portPath(), 9600);
    if (!r.port) throw std::runtime_error(r.message);
    port = std::move(r.port);
  }
  static sim::ScpiConfig steady() {
    sim::ScpiConfig cfg;
    cfg.powerWobble = 0;
    return cfg;
  }
  std::optional<std::string> transact(const std::string& command) { return scpi.transact(*port, command); }
};

const std::string kWavelength = ":SYSTEM:WAVELENGTH ?;";
const std::string kWavelengthReply = "WAVELENGTH 1550 nm;";

TEST(Scpi, WholeReply) {
  TextDevice d;
  EXPECT_EQ(d.transact(kWavelength), kWavelengthReply);
  EXPECT_EQ(d.transact(":SYSTEM:CONFIG:SERIAL ?;"), "SERIAL LXAM10004321;");
  EXPECT_EQ(d.transact(":SYSTEM:WAVELENGTH 1530;"), "WAVELENGTH 1530 nm;");
  EXPECT_EQ(d.server.deviceAs<sim::ScpiDevice>().wavelength(), 1530);
}

TEST(Scpi, CutReplyEndsAtTheTimeOutAndItsRestLeadsTheNext) {
  TextDevice d;
  d.server.deviceAs<sim::ScpiDevice>().truncateNext();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(d.transact(kWavelength), kWavelengthReply.substr(0, kWavelengthReply.size() / 2));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms);  // waited for the ";" until the time-out

  // The held-back half comes first; the reply to this command may follow in the same read.
  const auto next = d.transact(kWavelength);
  ASSERT_TRUE(next);
  const std::string rest = kWavelengthReply.substr(kWavelengthReply.size() / 2);
  EXPECT_TRUE(next->starts_with(rest)) << *next;
  EXPECT_TRUE((rest + kWavelengthReply).starts_with(*next)) << *next;
}

TEST(Scpi, SilentDeviceGivesAnEmptyReplyAfterTheTimeOut) {
  TextDevice d;
  d.server.setSilent(true);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(d.transact(kWavelength), "");
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);

  d.server.setSilent(false);
  EXPECT_EQ(d.transact(kWavelength), kWavelengthReply);
}

TEST(Scpi, ConcurrentTransactionsEachGetTheirOwnReply) {
  TextDevice d;
  std::optional<std::string> a, b;
  std::latch go(2);
  std::thread ta([&] {
    go.arrive_and_wait();
    a = d.transact(kWavelength);
  });
  std::thread tb([&] {
    go.arrive_and_wait();
    b = d.transact(":SYSTEM:CONFIG:MODEL ?;");
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a, kWavelengthReply);
  EXPECT_EQ(b, "MODEL LXAM100;");
}

TEST(Scpi, ChangeBaudRateBetweenTransactions) {
  TextDevice d;
  EXPECT_EQ(d.transact(":SYSTEM:CONFIG:BAUDRATE 115200;"), "BAUDRATE 115200;");
  ASSERT_TRUE(d.scpi.changeBaudRate(*d.port, 115200));
  EXPECT_EQ(d.port->baudRate(), 115200);
  EXPECT_EQ(d.transact(kWavelength), kWavelengthReply);
  EXPECT_EQ(d.server.baud(), 115200);
}

// A scripted port that hands out at most `perPoll` bytes per look at the input,
// and can fail its input check.
class TricklePort : public FakePort {
 public:
  std::size_t perPoll = 0;  // 0 = all that waits
  bool failWaiting = false;
  long waiting() override {
    if (failWaiting) return -1;
    const long n = FakePort::waiting();
    return perPoll ? std::min(n, static_cast<long>(perPoll)) : n;
  }
};

TEST(Scpi, ScriptedReplies) {
  struct Case {
    const char* name;
    std::string reply;  // queued when the command's last byte is written
    std::size_t perPoll = 0;
    bool failWrites = false, failReads = false, failWaiting = false;
    std::optional<std::string> expected;
  } cases[] = {
      {"whole", "POWER -3.00 dBm;", 0, false, false, false, "POWER -3.00 dBm;"},
      // Whatever came in the read that holds the ";" is kept.
      {"bytes after the end", "A;B", 0, false, false, false, "A;B"},
      // A character split over two reads is judged whole.
      {"trickle",
       "25 \xc2\xb0"
       "C \xe2\x82\xac;",
       1, false, false, false,
       "25 \xc2\xb0"
       "C \xe2\x82\xac;"},
      {"stops at the end", "A;B", 1, false, false, false, "A;"},
      {"not UTF-8", "\xff;", 0, false, false, false, std::nullopt},
      {"surrogate", "\xed\xa0\x80;", 0, false, false, false, std::nullopt},
      {"write fails", "A;", 0, true, false, false, std::nullopt},
      {"read fails", "A;", 0, false, true, false, std::nullopt},
      {"input check fails", "A;", 0, false, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TricklePort port;
    port.perPoll = c.perPoll;
    port.failWrites = c.failWrites;
    port.failReads = c.failReads;
    port.failWaiting = c.failWaiting;
    const std::string command = ":SYSTEM:POWER ?;";
    port.onByte = [&](FakePort& p, std::uint8_t b) {
      if (b == ';') p.input.insert(p.input.end(), c.reply.begin(), c.reply.end());
    };
    SCPI scpi;
    EXPECT_EQ(scpi.transact(port, command), c.expected);
    if (!c.failWrites) {
      EXPECT_EQ(std::string(port.written.begin(), port.written.end()), command);
    }
  }
}

// A port that notes, when its rate changes or it closes, whether the reply
// of the transaction already running had been read.
class WatchedPort : public FakePort {
 public:
  std::atomic<bool> commandSent{false};
  std::optional<bool> replyReadFirst;
  bool setBaudRate(int b) override {
    replyReadFirst = input.empty();
    return FakePort::setBaudRate(b);
  }
  void close() override {
    replyReadFirst = input.empty();
    FakePort::close();
  }
};

TEST(Scpi, RateChangeAndCloseWaitForTheRunningTransaction) {
  struct Case {
    const char* name;
    std::function<void(SCPI&, WatchedPort&)> act;
  } cases[] = {
      {"rate", [](SCPI& s, WatchedPort& p) { EXPECT_TRUE(s.changeBaudRate(p, 115200)); }},
      {"close", [](SCPI& s, WatchedPort& p) { s.closePort(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WatchedPort port;
    port.onByte = [](FakePort& p, std::uint8_t b) {
      if (b != ';') return;
      p.queueBytes({'O', 'K', ';'});
      static_cast<WatchedPort&>(p).commandSent = true;
    };
    SCPI scpi;
    std::optional<std::string> reply;
    std::thread t([&] { reply = scpi.transact(port, ":SYSTEM:POWER ?;"); });
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!port.commandSent && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    c.act(scpi, port);
    t.join();
    EXPECT_EQ(reply, "OK;");
    EXPECT_EQ(port.replyReadFirst, true);
  }
}

}  // namespace
