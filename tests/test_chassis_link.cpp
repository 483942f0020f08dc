// Requests tunnelled through a simulated chassis over a pseudo-terminal, and
// answers collected from a port that never stops sending.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "ChassisDevice.h"
#include "LinkStack.h"
#include "PtyServer.h"
#include "link/CoBriteLink.h"
#include "session/CommunicationRows.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

// Runs the client's link stack against a simulated chassis served on a pseudo-terminal, in one
// process. A test builds a fixture, connects through the chassis probe, then sends register
// requests through the router and checks the returned value together with the last error, since
// the value alone can be ambiguous. Tests also reach into the simulated device to log it out,
// silence it or distort its replies mid-connection. The later tests need no chassis: they hand
// scripted ports straight to the answer collector.
struct ChassisFixture {
  LinkStack s;
  sim::PtyServer server;

  // The server already runs when the test body starts, and the password is only a default: a test
  // may replace or clear it before connect(), where the login uses it.
  explicit ChassisFixture(sim::ChassisConfig cfg) : server(makeChassis(std::move(cfg)), options()) {
    server.start();
    s.comms.setCollectWait(std::chrono::milliseconds(60));
    s.ctx.password = "lorvexab";
  }
  static std::unique_ptr<sim::ChassisDevice> makeChassis(sim::ChassisConfig cfg) {
    // Without wobble a reading is the same every time, so tests can compare it exactly.
    cfg.laser.powerWobble = 0;
    cfg.laser.tempWobble = 0;
    return std::make_unique<sim::ChassisDevice>(cfg);
  }
  static sim::ServerOptions options() {
    sim::ServerOptions o;
    o.baud = 115200;
    return o;
  }
  // The Connection tab's road: direct first (a chassis answers no frame at any
  // rate), then the chassis. `direct` false skips the slow first half.
  bool connect(bool direct = false) {
    // The order matters: the platform flag stays off for the direct attempt and the probe, and
    // goes on only once a chassis was found, so the last connect goes through it.
    s.router.ITLASetPlatform(false);
    if (direct) {
      // Here a direct connection that succeeds is the failure, and so is one that fails with
      // anything but the baud rate error.
      if (s.router.ITLAConnect(server.portPath())) return false;
      if (s.router.ITLALastError() != ITLA_ERROR_SERBAUD) return false;
    }
    if (!s.router.CheckCoBrite(server.portPath())) return false;
    s.router.ITLASetPlatform(true);
    return s.router.ITLAConnect(server.portPath());
  }
};

sim::ChassisConfig kind(sim::ChassisKind k, std::vector<int> slots = {1, 2, 3, 4}) {
  sim::ChassisConfig c;
  c.kind = k;
  c.slots = std::move(slots);
  return c;
}

}  // namespace

TEST(Chassis, DxProbeSelectsTheFirstAcceptedSlot) {
  // Slot 1 is left out, so the probe has to move on to 2; the "-2" ending the serial number below
  // shows that slot 2 is the one answering.
  ChassisFixture f(kind(sim::ChassisKind::Dx, {2, 3, 4}));
  ASSERT_TRUE(f.connect(true));
  EXPECT_EQ(f.s.ctx.dxChannels, 14);
  EXPECT_TRUE(f.s.comms.dxMode());
  EXPECT_EQ(f.s.comms.coBriteSlot(), 2);
  EXPECT_EQ(f.s.ctx.message, "CoBrite found");
  EXPECT_EQ(f.s.router.ITLAGetBaudrate(), 115200);
  // The reply's data bytes are 05 and 46 in hex: 5 * 256 + 70 = 1350.
  EXPECT_EQ(f.s.router.ITLA(REG_Oop), 1350);
  EXPECT_EQ(f.s.router.ITLALastError(), ITLA_NOERROR);
  const Reply serial = f.s.router.ITLA(REG_Serial);
  ASSERT_TRUE(serial.isBytes());
  EXPECT_EQ(serial.str(), "LX70000123-2");
}

TEST(Chassis, IdpRequestsStatusesAndRefusals) {
  ChassisFixture f(kind(sim::ChassisKind::Idp));
  ASSERT_TRUE(f.connect());
  EXPECT_FALSE(f.s.ctx.dxChannels.has_value());
  EXPECT_EQ(f.s.comms.coBriteSlot(), 1);

  EXPECT_EQ(f.s.router.ITLA(REG_Oop), 1350);
  // A write of 8. The word checked next reads 8 for the checksum nibble, 1 for the write bit, 32
  // for the register and 0008 for the data.
  EXPECT_EQ(f.s.router.ITLA(REG_Resena, 8, 1), 8);
  // The sent word is the frame the request stands for, checksum and all.
  EXPECT_EQ(f.s.router.lastpackets().first, 0x81320008u);
  const Reply mfgr = f.s.router.ITLA(REG_Mfgr);
  ASSERT_TRUE(mfgr.isBytes());
  EXPECT_EQ(mfgr.str(), "Lorvex");

  f.s.router.ITLA(0xC7);  // a register the laser lacks: XE through the tunnel
  EXPECT_EQ(f.s.router.ITLALastError(), ITLA_EXERROR);

  f.s.comms.ITLASetCoBriteSlot(3);
  f.server.deviceAs<sim::ChassisDevice>().logout();  // the chassis now refuses with ERR
  // A refusal is parsed as four zero bytes, so it reads as 0 with no error, unlike the silence
  // below.
  EXPECT_EQ(f.s.router.ITLA(REG_Oop), 0);
  EXPECT_EQ(f.s.router.ITLALastError(), ITLA_NOERROR);

  f.server.setSilent(true);
  EXPECT_EQ(f.s.router.ITLA(REG_Oop), kNoAnswer);
  EXPECT_EQ(f.s.router.ITLALastError(), ITLA_CPERROR);
}

// The Communication tab's verdict on exchanges through the chassis: its text replies
// carry no checksum, so none is judged, and each verdict says what the chassis did.
TEST(Chassis, CommunicationVerdictsSayWhatTheChassisAnswered) {
  ChassisFixture f(kind(sim::ChassisKind::Idp));
  ASSERT_TRUE(f.connect());
  auto& chassis = f.server.deviceAs<sim::ChassisDevice>();
  // The steps share one connection and run in order. Logout and silence are not undone, so the
  // steps that need a working chassis come first and silence comes last.
  const struct {
    const char* what;
    std::function<void()> request;
    const char* verdict;
  } steps[] = {
      {"a read", [&] { f.s.router.ITLA(REG_Oop); }, "0x42 OOP\nread \u00B7 OK (chassis)"},
      {"a string", [&] { f.s.router.ITLA(REG_Mfgr); }, "0x02 MFGR\nread \u00B7 AEA (chassis)"},
      {"a register the laser lacks", [&] { f.s.router.ITLA(0xC7); }, "0xC7\nread \u00B7 XE (chassis)"},
      {"a refusal",
       [&] {
         chassis.logout();
         f.s.router.ITLA(REG_Oop);
       },
       "0x42 OOP\nread \u00B7 refused by the chassis"},
      {"silence",
       [&] {
         f.server.setSilent(true);
         f.s.router.ITLA(REG_Oop);
       },
       "0x42 OOP\nread \u00B7 no reply"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.request();
    // The newest exchange is at the back of the ring, so back() is the one this step just made.
    const auto ring = f.s.log.entries();
    ASSERT_FALSE(ring.empty());
    EXPECT_TRUE(ring.back().chassis);
    EXPECT_EQ(session::exchangeDescription(ring.back().tx, ring.back().rx, ring.back().chassis), step.verdict);
  }
}

TEST(Chassis, ByteFieldAbove255FailsTheRequestAsATransportError) {
  ChassisFixture f(kind(sim::ChassisKind::Dx));
  ASSERT_TRUE(f.connect());
  f.server.deviceAs<sim::ChassisDevice>().setBigField(true);
  EXPECT_EQ(f.s.router.ITLA(REG_Mfgr), kTransportError);
  // A failing status tells this 65535 from a device's word 0xFFFF.
  EXPECT_EQ(f.s.router.ITLALastError(), ITLA_CPERROR);
  // The failed request must not stay queued; the read at the end shows that the same connection
  // still works.
  EXPECT_EQ(f.s.comms.queueLength(), 0u);
  ASSERT_FALSE(f.s.ctx.lines.empty());
  EXPECT_EQ(f.s.ctx.lines.back(), "exception received; register 2 data 0 rw 0");
  f.server.deviceAs<sim::ChassisDevice>().setBigField(false);
  EXPECT_EQ(f.s.router.ITLA(REG_Oop), 1350);
}

TEST(Chassis, LoginFailuresAndTheSecretPassword) {
  {
    ChassisFixture f(kind(sim::ChassisKind::Idp));
    // With no password set the connection fails without a login, and the console line names the
    // setting to fill in.
    f.s.ctx.password.reset();
    EXPECT_FALSE(f.connect());
    EXPECT_EQ(f.s.router.ITLALastError(), ITLA_ERROR_SERBAUD);
    EXPECT_FALSE(f.server.deviceAs<sim::ChassisDevice>().loggedIn());
    ASSERT_FALSE(f.s.ctx.lines.empty());
    EXPECT_NE(f.s.ctx.lines.back().find("COBRITEPASSWORD"), std::string::npos);
  }
  {
    ChassisFixture f(kind(sim::ChassisKind::Dx));
    f.s.ctx.password = "wrongpwd";
    EXPECT_FALSE(f.connect());
    EXPECT_EQ(f.s.router.ITLALastError(), ITLA_ERROR_SERBAUD);
  }
  {
    ChassisFixture f(kind(sim::ChassisKind::Idp));
    // Logging is allowed before connecting, so that a password leaking from the login exchange
    // would show up in the file.
    f.s.log.AllowLog();
    ASSERT_TRUE(f.connect());
    f.s.router.ITLA(REG_Oop);
    // A separate thread writes the file; without the flush the check could read it before the
    // lines arrive.
    f.s.log.flush();
    // Nothing the console shows or keeps holds the password.
    for (const auto& line : f.s.ctx.lines) EXPECT_EQ(line.find("lorvexab"), std::string::npos) << line;
    EXPECT_EQ(readFile(f.s.log.filePath()).find("lorvexab"), std::string::npos);
  }
}

TEST(Chassis, ProbeGivesUpOnGarbageAndSilence) {
  ChassisFixture f(kind(sim::ChassisKind::Idp));
  f.server.deviceAs<sim::ChassisDevice>().setGarbage(true);
  EXPECT_FALSE(f.s.router.CheckCoBrite(f.server.portPath()));
  EXPECT_EQ(f.s.ctx.message, "No CoBrite found");
  // Both probes fail, but the message tells them apart: garbage ends in "No CoBrite found", while
  // silence leaves the text set when the probe began.
  f.server.setSilent(true);
  EXPECT_FALSE(f.s.router.CheckCoBrite(f.server.portPath()));
  EXPECT_EQ(f.s.ctx.message, "Checking for CoBrite");
}

namespace {

// A port whose other end keeps sending: every look at the input finds `burst` more bytes.
class EndlessPort : public FakePort {
 public:
  explicit EndlessPort(std::size_t burst) : burst_(burst) {}
  std::atomic<bool> stop{false};  // lets a collection that never ends end after all
  long waiting() override {
    // Bytes are added before the base class counts them, so a collector that waits for an empty
    // input never sees one until stop is set.
    if (!stop) input.insert(input.end(), burst_, 'x');
    return FakePort::waiting();
  }

 private:
  std::size_t burst_;
};

}  // namespace

TEST(ChassisAnswer, PortThatKeepsSendingIsCutAtABound) {
  using namespace std::chrono_literals;
  const AnswerBounds bounds{300ms, 4096};
  // At one byte a look the size bound is 4096 looks away, so time runs out first; at 1000 the
  // fifth look passes it, and at 5000 the first does.
  struct Case {
    const char* what;
    std::size_t burst;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"a trickle ends at the time bound", 1, 10ms},
      {"a flood ends at the size bound", 1000, 10ms},
      {"one burst past the size bound", 5000, 10ms},
  };
  for (const auto& c : cases) {
    EndlessPort port(c.burst);
    RecordingContext ctx;
    // Collecting on another thread turns an endless loop into a failed check instead of a hung
    // test.
    auto collecting = std::async(std::launch::async, [&] { return collectAnswer(port, c.wait, ctx, bounds); });
    const bool ended = collecting.wait_for(30s) == std::future_status::ready;
    // Must come before get(), which would otherwise block for ever on a collector that did not
    // end.
    port.stop = true;
    EXPECT_TRUE(ended) << c.what;
    const std::string answer = collecting.get();
    EXPECT_LE(answer.size(), bounds.bytes) << c.what;
    EXPECT_EQ(answer.find_first_not_of('x'), std::string::npos) << c.what;
    EXPECT_TRUE(port.input.empty()) << c.what << ": the rest must not lead the next answer";
    ASSERT_EQ(ctx.lines.size(), 1u) << c.what;
    // The count reported is what was kept, not what the port sent.
    const std::string line =
        "CoBrite answer cut after " + std::to_string(answer.size()) + " bytes: the port kept sending";
    EXPECT_EQ(ctx.lines[0], line) << c.what;
  }
}

// Bursts that stop: nothing is cut and nothing is said.
TEST(ChassisAnswer, AnswerInBurstsIsCollectedWhole) {
  using namespace std::chrono_literals;
  struct Bursts : FakePort {
    int looks = 0;
    long waiting() override {
      // Three looks add three bytes each and the fourth adds none, giving nine in all. The ";"
      // closing each burst must not end the collection.
      if (++looks <= 3) input.insert(input.end(), {'a', 'b', ';'});
      return FakePort::waiting();
    }
  } port;
  RecordingContext ctx;
  EXPECT_EQ(collectAnswer(port, 1ms, ctx), "ab;ab;ab;");
  EXPECT_TRUE(ctx.lines.empty());
}
