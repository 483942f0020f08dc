// Opening a link over a real pseudo-terminal: baud-rate discovery, the text-device
// mark, and the router's records and request path.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LaserModel.h"
#include "LinkStack.h"
#include "PtyServer.h"
#include "ScpiDevice.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

std::unique_ptr<sim::LaserModel> steadyLaser() {
  sim::LaserConfig cfg;
  cfg.powerWobble = 0;
  cfg.tempWobble = 0;
  return std::make_unique<sim::LaserModel>(cfg);
}

}  // namespace

TEST(LinkOpening, FindsTheDeviceAtEveryRate) {
  LinkStack s;
  sim::PtyServer server(steadyLaser());
  server.start();
  for (int rate : {9600, 19200, 38400, 57600, 115200}) {
    server.setBaud(rate);
    ASSERT_TRUE(s.router.ITLAConnect(server.portPath())) << rate;
    EXPECT_EQ(s.router.ITLAGetBaudrate(), rate);
    EXPECT_FALSE(s.router.SCPIactive());
    EXPECT_EQ(s.router.ITLA(REG_Oop), 1350) << rate;
    EXPECT_TRUE(s.router.PortPresent());
    s.router.ITLADisconnect();
    // Closing keeps the rate and port records but ends every request.
    EXPECT_FALSE(s.router.ITLA(REG_Oop).has_value());
    EXPECT_EQ(s.router.ITLAGetBaudrate(), rate);
  }
}

TEST(LinkOpening, DeviceAnsweringOnlyTheSecondProbeCountsAsFound) {
  LinkStack s;
  auto laser = steadyLaser();
  laser->undefine(REG_Nop);  // NOP refused with XE, OOP fine
  sim::PtyServer server(std::move(laser));
  server.start();
  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  EXPECT_EQ(s.router.ITLAGetBaudrate(), 9600);
}

TEST(LinkOpening, TextDeviceOpensAsSCPILinkAtTheRequestedRate) {
  LinkStack s;
  sim::ScpiConfig cfg;
  sim::PtyServer server(std::make_unique<sim::ScpiDevice>(cfg));
  server.start();
  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  EXPECT_TRUE(s.router.SCPIactive());
  EXPECT_EQ(s.router.ITLAGetBaudrate(), 9600);
  const int counter = s.router.TimeoutCounter();
  const Reply r = s.router.ITLA(std::string(":SYSTEM:WAVELENGTH ?;"));
  ASSERT_TRUE(r.isText());
  EXPECT_EQ(r.str(), "WAVELENGTH 1550 nm;");
  EXPECT_EQ(s.router.TimeoutCounter(), counter);
  // Register requests make no sense to a text device.
  EXPECT_FALSE(s.router.ITLA(REG_Oop).has_value());
  s.router.ITLADisconnect();
  EXPECT_FALSE(s.router.SCPIactive());
}

TEST(LinkOpening, NothingConnectedAndMissingPort) {
  LinkStack s;
  sim::PtyServer server(steadyLaser());
  server.start();
  server.setSilent(true);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.router.ITLAConnect(server.portPath()));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(s.router.ITLALastError(), ITLA_ERROR_SERBAUD);
  EXPECT_GT(took, 2.9);  // six probe pairs of two read time-outs each
  EXPECT_FALSE(s.router.ITLAGetBaudrate().has_value());
  // The port was closed: another program can open it at once.
  OpenResult again = openSerialPort(server.portPath(), 9600, 0.1);
  EXPECT_TRUE(again.port) << again.message;

  EXPECT_FALSE(s.router.ITLAConnect("/dev/lorvex-no-such-port"));
  EXPECT_EQ(s.router.ITLALastError(), ITLA_ERROR_SERPORT);
  EXPECT_NE(s.router.lastOpenMessage().find("/dev/lorvex-no-such-port"), std::string::npos);
  EXPECT_FALSE(s.router.ITLA(REG_Nop).has_value());
}

TEST(Router, CountsFailuresAndReportsLastPackets) {
  LinkStack s;
  EXPECT_FALSE(s.router.ITLA(REG_Nop).has_value());
  EXPECT_EQ(s.router.TimeoutCounter(), 0);

  sim::PtyServer server(steadyLaser());
  server.start();
  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  server.setSilent(true);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.router.ITLA(REG_Oop), kNoAnswer);
  EXPECT_EQ(s.router.TimeoutCounter(), 6);
  server.setSilent(false);
  EXPECT_EQ(s.router.ITLA(REG_Oop), 1350);
  EXPECT_EQ(s.router.TimeoutCounter(), 0);
  // An execution error is still an answer.
  s.router.ITLA(0xC7);
  EXPECT_EQ(s.router.ITLALastError(), ITLA_EXERROR);
  EXPECT_EQ(s.router.TimeoutCounter(), 0);

  EXPECT_EQ(s.router.ITLA(REG_Resena, 8, 1), 8);
  const auto [sent, received] = s.router.lastpackets();
  EXPECT_EQ(sent, 0x81320008u);
  EXPECT_EQ(received & 0xFFFFFF, 0x320008u);
}

TEST(Router, PortPresentFollowsTheDevice) {
  LinkStack s;
  EXPECT_FALSE(s.router.PortPresent());
  sim::PtyServer server(steadyLaser());
  server.start();
  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  EXPECT_EQ(s.router.activePort(), server.portPath());
  EXPECT_TRUE(s.router.PortPresent());
  server.vanish();
  // The simulator closes its side from its own thread.
  for (int i = 0; i < 200 && s.router.PortPresent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(s.router.PortPresent());
  EXPECT_EQ(s.router.ITLA(REG_Oop), kNoAnswer);
  s.router.ITLADisconnect();
}

TEST(Router, PortKeysCompareFromCOM) {
  EXPECT_EQ(ITLARouting::portKey("COM3"), "COM3");
  EXPECT_EQ(ITLARouting::portKey("\\\\.\\COM12"), "COM12");
  EXPECT_EQ(ITLARouting::portKey("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

TEST(Router, DisconnectWaitsForTheRequestOnTheWire) {
  LinkStack s;
  sim::PtyServer server(steadyLaser());
  server.start();
  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  server.setSlowMs(150);
  std::thread poller([&] {
    for (int i = 0; i < 5; ++i) s.router.ITLA(REG_Oop);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.router.ITLADisconnect();  // must not close the port under the request in flight
  poller.join();
  EXPECT_FALSE(s.router.connected());
}
