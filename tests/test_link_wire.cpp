// The register layer against the simulated laser over a real pseudo-terminal,
// where partial reads, timing and vanishing ports actually happen.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "FakeLink.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/SerialPort.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

sim::LaserConfig steadyLaser() {
  sim::LaserConfig cfg;
  cfg.powerWobble = 0;
  cfg.tempWobble = 0;
  return cfg;
}

struct WireFixture : ::testing::Test {
  explicit WireFixture(const sim::LaserConfig& cfg = steadyLaser()) : server{std::make_unique<sim::LaserModel>(cfg)} {}

  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  ITLAComms comms{log, ctx};
  sim::PtyServer server;
  std::unique_ptr<SerialPort> port;

  void SetUp() override {
    server.start();
    OpenResult r = openSerialPort(server.portPath(), 9600, 0.25);
    ASSERT_TRUE(r.port) << r.message;
    port = std::move(r.port);
  }
  sim::LaserModel& laser() { return server.deviceAs<sim::LaserModel>(); }
};

}  // namespace

TEST_F(WireFixture, ReadsWritesAndStrings) {
  EXPECT_EQ(comms.ITLA(*port, REG_Nop, 0, 0), 0);
  EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);

  for (auto [reg, text] : {std::pair{REG_Mfgr, "Lorvex"}, {REG_Model, "LXTR700"}, {REG_Serial, "LX70000123"}}) {
    const Reply r = comms.ITLA(*port, reg, 0, 0);
    ASSERT_TRUE(r.isBytes()) << reg;
    // Odd lengths come back padded with one zero byte.
    std::string expected = text;
    if (expected.size() % 2) expected += '\0';
    EXPECT_EQ(r.str(), expected);
    EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);
  }

  EXPECT_EQ(comms.ITLA(*port, REG_Resena, 8, 1), 8);
  EXPECT_EQ(comms.lastsend(), 0x81320008u);
  EXPECT_EQ(comms.lastreceive() & 0xFFFFFF, 0x320008u);
  EXPECT_EQ(log.Send(log.length() - 1), 0x81320008u);

  comms.ITLA(*port, 0xC7, 0, 0);  // a register the laser does not have
  EXPECT_EQ(comms.ITLALastError(), ITLA_EXERROR);
}

TEST_F(WireFixture, FaultsGiveTheirStatuses) {
  server.setBadChecksum(1);
  comms.ITLA(*port, REG_Oop, 0, 0);
  EXPECT_EQ(comms.ITLALastError(), ITLA_CSERROR);

  server.setSilent(true);
  EXPECT_EQ(comms.ITLA(*port, REG_Oop, 0, 0), kNoAnswer);
  EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR);
  EXPECT_EQ(comms.lastreceive(), kFailedReadWord);
  server.setSilent(false);
  port->discardInput();

  // A device that stops after two of four bytes.
  server.setPartialReply(2);
  EXPECT_EQ(comms.ITLA(*port, REG_Oop, 0, 0), kNoAnswer);
  server.setPartialReply(0);

  // Out of step: a stray byte shifts the device's framing. Whether our frame's early
  // answer is seen in time (and repaired at once) or the device drops its half frame
  // after a pause, the link must be back in step within a few polling steps.
  server.injectStray();
  bool recovered = false;
  for (int step = 0; step < 5 && !recovered; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recovered = comms.ITLA(*port, REG_Resena, 0, 0) == 0 && comms.ITLALastError() == ITLA_NOERROR;
  }
  EXPECT_TRUE(recovered);
  EXPECT_EQ(comms.ITLA(*port, REG_Mfgr, 0, 0).str(), "Lorvex");
  EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);
}

// A device without an inter-byte time-out: after a stray byte it stays out of step
// until the console realigns it, however long the console pauses.
struct KeepsHalfFrames : WireFixture {
  static sim::LaserConfig config() {
    sim::LaserConfig cfg = steadyLaser();
    cfg.frameGap = sim::kKeepHalfFrames;
    return cfg;
  }
  KeepsHalfFrames() : WireFixture(config()) {}
};

TEST_F(KeepsHalfFrames, StrayByteGivesTheRealAnswerAndLaterRequestsStayInStep) {
  server.injectStray();
  // The device answers the stray byte and our first three at once; usually that
  // answer is not yet at the input when the console looks after byte 2.
  EXPECT_EQ(comms.ITLA(*port, REG_Oop, 0, 0), 1350);
  EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);
  EXPECT_EQ(comms.lastreceive(), frameWord(buildReply(0, REG_Oop, 1350)));

  const std::pair<int, int> reads[] = {{REG_Opsl, 700}, {REG_Opsh, 1800}, {REG_Lfl1, 191}, {REG_Oop, 1350}};
  for (auto [reg, value] : reads) {
    EXPECT_EQ(comms.ITLA(*port, reg, 0, 0), value) << reg;
    EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR) << reg;
    EXPECT_EQ(comms.lastreceive() >> 16 & 0xFF, static_cast<FrameWord>(reg));
  }
  EXPECT_EQ(comms.ITLA(*port, REG_Mfgr, 0, 0).str(), "Lorvex");
  EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);
}

TEST_F(WireFixture, OtherRateGetsNoAnswer) {
  ASSERT_TRUE(port->setBaudRate(19200));
  EXPECT_EQ(comms.ITLA(*port, REG_Nop, 0, 0), kNoAnswer);
  ASSERT_TRUE(port->setBaudRate(9600));
  EXPECT_EQ(comms.ITLA(*port, REG_Nop, 0, 0), 0);
}

TEST_F(WireFixture, VanishingPortFailsEveryRequestWithoutHanging) {
  // The failure must come from the port: a read time-out far past the hang bound
  // below, and a device that never answers, so the request stays in flight until
  // the port goes.
  port->setReadTimeout(120.0);
  server.setSilent(true);
  const auto before = server.requestCount();
  auto pending = std::async(std::launch::async, [&] {
    const Reply r = comms.ITLA(*port, REG_Oop, 0, 0);
    return std::make_pair(r, comms.ITLALastError());
  });
  ASSERT_TRUE(waitUntil([&] { return server.requestCount() > before; }));  // the request is on the wire
  server.vanish();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto [r, status] = pending.get();
  EXPECT_EQ(r, kNoAnswer);
  EXPECT_EQ(status, ITLA_CPERROR);
  EXPECT_FALSE(serialDevicePresent(server.portPath()));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(comms.ITLA(*port, REG_Oop, 0, 0), kNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST_F(WireFixture, ManyThreadsEachGetTheirOwnAnswers) {
  laser().setRegister(REG_Opsl, 700);
  laser().setRegister(REG_Opsh, 1800);
  laser().setRegister(REG_Lfl1, 191);
  laser().setRegister(REG_Lfh1, 196);
  const std::pair<int, int> work[] = {{REG_Opsl, 700}, {REG_Opsh, 1800}, {REG_Lfl1, 191}, {REG_Lfh1, 196}};
  std::vector<std::future<int>> threads;
  for (auto [reg, expected] : work) {
    threads.push_back(std::async(std::launch::async, [&, reg, expected] {
      int wrong = 0;
      for (int i = 0; i < 150; ++i) {
        const Reply r = comms.ITLA(*port, reg, 0, 0);
        if (!(r == expected) || comms.ITLALastError() != ITLA_NOERROR) ++wrong;
      }
      return wrong;
    }));
  }
  for (auto& t : threads) EXPECT_EQ(t.get(), 0);
  EXPECT_EQ(comms.queueLength(), 0u);
}
