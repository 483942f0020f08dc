// The transports behind the register link: the platform picks one and a change
// replaces it, a request keeps the one it started with, a chassis reply is waited
// for on the port, and each kind of link answers the requests it does not carry
// with no value.

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "FakeLink.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes frameBytes(int reg) {
  const auto f = buildRequest(reg, 0, false);
  return Bytes(f.begin(), f.end());
}

// A device that answers whatever form the request came in: a bypass command with
// the chassis' text for 1350, a frame with a frame for 1350.
void answerEitherForm(FakePort& port) {
  auto pending = std::make_shared<Bytes>();
  port.onByte = [pending](FakePort& p, std::uint8_t b) {
    pending->push_back(b);
    if (pending->front() == 'b') {
      if (b != ';') return;
      for (char c : std::string("0,42,5,46;")) p.input.push_back(static_cast<std::uint8_t>(c));
    } else {
      if (pending->size() < 4) return;
      p.queueBytes(buildReply(0, (*pending)[1], 1350));
    }
    pending->clear();
  };
}

struct Link {
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  ITLAComms comms{log, ctx};
};

}  // namespace

// What goes on the wire follows the transport the last platform, address or gap
// setting chose, from the next request on.
TEST(Transport, PlatformChoosesTheTransportAndAChangeReplacesIt) {
  Link l;
  FakePort port;
  answerEitherForm(port);
  struct Step {
    const char* what;
    std::function<void(ITLAComms&)> set;
    Bytes written;
    bool chassis;  // the packet ring's mark
  } steps[] = {
      {"direct from the start", [](ITLAComms&) {}, frameBytes(REG_Oop), false},
      {"a chassis address alone changes no direct link", [](ITLAComms& c) { c.ITLASetCoBriteSlot(2); },
       frameBytes(REG_Oop), false},
      {"the chassis platform, at that address", [](ITLAComms& c) { c.ITLASetPlatform(true); },
       textBytes("byp 1,1,2,0,42,0,0;"), true},
      {"a new slot on the chassis link", [](ITLAComms& c) { c.ITLASetCoBriteSlot(3); },
       textBytes("byp 1,1,3,0,42,0,0;"), true},
      {"DX on the chassis link keeps the slot", [](ITLAComms& c) { c.ITLASetDX(true); },
       textBytes("byp 1,1,3,0,42,0,0;"), true},
      {"a repair gap keeps the chassis link", [](ITLAComms& c) { c.setRepairGap(std::chrono::milliseconds(0)); },
       textBytes("byp 1,1,3,0,42,0,0;"), true},
      {"direct again", [](ITLAComms& c) { c.ITLASetPlatform(false); }, frameBytes(REG_Oop), false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.set(l.comms);
    port.written.clear();
    EXPECT_EQ(l.comms.ITLA(port, REG_Oop, 0, 0), 1350);
    EXPECT_EQ(l.comms.ITLALastError(), ITLA_NOERROR);
    EXPECT_EQ(port.written, step.written);
    ASSERT_FALSE(l.log.entries().empty());
    EXPECT_EQ(l.log.entries().back().chassis, step.chassis);
  }
  EXPECT_TRUE(l.comms.dxMode());
  EXPECT_EQ(l.comms.coBriteSlot(), 3);
}

// A platform change while a request is on the wire: its reply is read the way its
// request went out, and only the next request takes the new transport.
TEST(Transport, RequestKeepsTheTransportItStartedWith) {
  Link l;
  FakePort port;
  answerEitherForm(port);
  auto sent = std::make_shared<std::promise<void>>();
  auto device = port.onByte;
  port.onByte = [sent, device](FakePort& p, std::uint8_t b) {
    device(p, b);
    if (b == ';') sent->set_value();
  };
  l.comms.ITLASetPlatform(true);
  std::future<std::pair<Reply, int>> request;
  // Whatever fails below, the held read is let go before the future waits for it.
  struct Release {
    FakePort& port;
    ~Release() { port.releaseReads(); }
  } release{port};
  port.holdReads();
  request = std::async(std::launch::async, [&] {
    const Reply r = l.comms.ITLA(port, REG_Oop, 0, 0);
    return std::make_pair(r, l.comms.ITLALastError());
  });
  ASSERT_EQ(sent->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  l.comms.ITLASetPlatform(false);
  port.releaseReads();
  const auto [reply, status] = request.get();
  EXPECT_EQ(reply, 1350);
  EXPECT_EQ(status, ITLA_NOERROR);
  EXPECT_TRUE(l.log.entries().back().chassis);

  port.onByte = device;
  port.written.clear();
  EXPECT_EQ(l.comms.ITLA(port, REG_Oop, 0, 0), 1350);
  EXPECT_EQ(port.written, frameBytes(REG_Oop));
  EXPECT_FALSE(l.log.entries().back().chassis);
}

namespace {

// A chassis whose reply comes in bursts, each while a read waits on an empty input.
// Counts every look at the input and every read, and keeps the read time-outs set.
class ChassisReplyPort : public FakePort {
 public:
  std::deque<std::string> late;
  int looks = 0, reads = 0;
  std::vector<double> timeouts;

  long waiting() override {
    ++looks;
    return FakePort::waiting();
  }
  long read(std::uint8_t* buf, std::size_t n) override {
    ++reads;
    if (input.empty() && !late.empty()) {
      for (char c : late.front()) input.push_back(static_cast<std::uint8_t>(c));
      late.pop_front();
    }
    return FakePort::read(buf, n);
  }
  void setReadTimeout(double seconds) override { timeouts.push_back(seconds); }
};

}  // namespace

// The reply is waited for on the port: a look that finds nothing is followed by one
// read that waits at most the reply's time left, never by another look; what has
// come is read at once. The port gets the link's read time-out back.
TEST(Transport, ChassisReplyIsWaitedForOnThePort) {
  struct Case {
    const char* what;
    std::string already;  // in before the first look
    std::deque<std::string> late;
    int looks, reads, waits;
  } cases[] = {
      {"in before the first look", "0,42,5,46;", {}, 1, 1, 0},
      {"arrives while the read waits", "", {"0,42,5,46;"}, 2, 2, 1},
      {"arrives in two bursts", "", {"0,42,", "5,46;"}, 4, 4, 2},
      {"part in, the rest later", "0,4", {"2,5,46;"}, 3, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Link l;
    l.comms.ITLASetPlatform(true);
    ChassisReplyPort port;
    port.late = c.late;
    port.onByte = [already = c.already](FakePort& p, std::uint8_t b) {
      if (b == ';')
        for (char ch : already) p.input.push_back(static_cast<std::uint8_t>(ch));
    };
    EXPECT_EQ(l.comms.ITLA(port, REG_Oop, 0, 0), 1350);
    EXPECT_EQ(l.comms.ITLALastError(), ITLA_NOERROR);
    EXPECT_EQ(port.looks, c.looks);
    EXPECT_EQ(port.reads, c.reads);
    ASSERT_EQ(port.timeouts.size(), static_cast<std::size_t>(c.waits) + 1);
    for (int i = 0; i < c.waits; ++i) {
      EXPECT_GT(port.timeouts[i], 0.0);
      EXPECT_LE(port.timeouts[i], 1.0);
    }
    EXPECT_EQ(port.timeouts.back(), kRegisterReadTimeout);
  }
}

namespace {

// The router over fake ports: "text" holds a text device (the NOP probe gets its
// mark, and its text link answers "OK;"), "laser" a register device.
struct FakeRouter {
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  FakePort* last = nullptr;
  ITLAComms comms{log, ctx, [this](const std::string& name, int, double) {
                    auto port = std::make_unique<FakePort>();
                    const int nop = name == "text" ? ITLAComms::kSCPIMark : 0;
                    answerFrames(*port, [nop](const std::array<std::uint8_t, 4>& req) {
                      return buildReply(0, req[1], req[1] == REG_Nop ? nop : 1350);
                    });
                    OpenResult opened;
                    opened.port = std::move(port);
                    return opened;
                  }};
  SCPI scpi{[this](const std::string&, int, double) {
    auto port = std::make_unique<FakePort>();
    port->onByte = [](FakePort& p, std::uint8_t b) {
      if (b == ';') p.queueBytes({'O', 'K', ';'});
    };
    last = port.get();
    OpenResult opened;
    opened.port = std::move(port);
    return opened;
  }};
  ITLARouting router{comms, scpi, ctx, [] { return std::vector<PortInfo>{}; }};
};

}  // namespace

// Over a text link a register request travels nowhere and counts as no failure; over
// a register link a command text gets no value.
TEST(Transport, EachLinkAnswersWhatItDoesNotCarryWithNoValue) {
  FakeRouter f;
  ASSERT_TRUE(f.router.ITLAConnect("text"));
  ASSERT_TRUE(f.router.SCPIactive());
  FakePort& text = *f.last;
  f.router.setTimeoutCounter(2);
  EXPECT_FALSE(f.router.ITLA(REG_Oop).has_value());
  EXPECT_EQ(f.router.TimeoutCounter(), 2);
  EXPECT_TRUE(text.written.empty());
  const Reply ok = f.router.ITLA(std::string(":SYSTEM:POWER ?;"));
  ASSERT_TRUE(ok.isText());
  EXPECT_EQ(ok.str(), "OK;");
  f.router.ITLADisconnect();
  EXPECT_FALSE(f.router.SCPIactive());

  ASSERT_TRUE(f.router.ITLAConnect("laser"));
  EXPECT_FALSE(f.router.SCPIactive());
  EXPECT_FALSE(f.router.ITLA(std::string(":SYSTEM:POWER ?;")).has_value());
  EXPECT_EQ(f.router.ITLA(REG_Oop), 1350);
  f.router.ITLADisconnect();
}
