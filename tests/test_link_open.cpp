// Opening a link over a real pseudo-terminal: baud-rate discovery, the text-device
// mark, and the router's records and request path. Over fake ports: the records a
// failed opening leaves, and how failed requests end while others wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "LaserModel.h"
#include "LinkStack.h"
#include "PtyServer.h"
#include "ScpiDevice.h"
#include "WaitUntil.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

std::unique_ptr<sim::LaserModel> steadyLaser() {
  sim::LaserConfig cfg;
  cfg.powerWobble = 0;
  cfg.tempWobble = 0;
  return std::make_unique<sim::LaserModel>(cfg);
}

using namespace std::chrono_literals;

// A console where chosen lines wait at their own gate, as behind a slow terminal.
struct GatedContext : RecordingContext {
  struct Gate {
    std::mutex open;  // held by the test to keep the line waiting
    std::atomic<int> reached{0};
  };
  std::map<std::string, Gate> gates;  // set up before any request runs

  void console(const std::string& line) override {
    if (const auto it = gates.find(line); it != gates.end()) {
      ++it->second.reached;
      std::lock_guard wait(it->second.open);
    }
    RecordingContext::console(line);
  }
  std::vector<std::string> linesSoFar() {
    std::lock_guard lock(m);
    return lines;
  }
};

// A chassis behind a fake port: takes the login, answers a read of REG_Mfgr with a
// string field above 255 (a transport error) and every other request with 1350.
// `commands` counts what it was sent.
void actAsChassis(FakePort& port, std::atomic<int>& commands) {
  auto text = std::make_shared<std::string>();
  port.onByte = [text, &commands](FakePort& p, std::uint8_t b) {
    *text += static_cast<char>(b);
    if (b != ';') return;
    std::string reply = ";";
    if (text->rfind("pass ", 0) == 0) reply = "password accepted;";
    const bool readsMfgr = text->find(",0,2,0,0;") != std::string::npos;
    if (text->rfind("byp ", 0) == 0) reply = readsMfgr ? "2,2,4c,100,72;" : "0,42,5,46;";
    text->clear();
    for (char c : reply) p.input.push_back(static_cast<std::uint8_t>(c));
    ++commands;
  };
}

// The router over fake ports. "COM3" holds a laser answering 1350, "chassis" a
// chassis, "text" a text device whose port then cannot be opened for text,
// "silent" nothing, and "missing" cannot be opened at all.
struct FakeRouter {
  GatedContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  FakePort* last = nullptr;  // the port opened last; the link owns it
  std::atomic<int> chassisCommands{0};
  ITLAComms comms{log, ctx, [this](const std::string& name, int baud, double) { return open(name, baud); }};
  SCPI scpi{[](const std::string& name, int, double) {
    OpenResult r;
    r.error = OpenError::InUse;
    r.message = name + ": in use";
    return r;
  }};
  std::vector<PortInfo> listed;     // the machine's ports as PortPresent sees them
  std::vector<std::string> linked;  // COM names whose DOS device link exists, listed or not
  std::atomic<int> listings{0};
  ITLARouting router{comms, scpi, ctx,
                     [this] {
                       ++listings;
                       return listed;
                     },
                     [this](const std::string& name) {
                       return std::find(linked.begin(), linked.end(), name) != linked.end() ||
                              serialDevicePresent(name);
                     }};

  FakeRouter() {
    comms.setQueueWait(60s);  // no request may be refused while a test holds the port
    comms.setCollectWait(10ms);
    ctx.password = "lorvexab";
  }
  OpenResult open(const std::string& name, int baud) {
    OpenResult r;
    if (name == "missing") {
      r.error = OpenError::NotFound;
      r.message = name + ": no such port";
      return r;
    }
    auto port = std::make_unique<FakePort>();
    port->setBaudRate(baud);
    if (name == "chassis") {
      actAsChassis(*port, chassisCommands);
    } else if (name != "silent") {
      const int nop = name == "text" ? ITLAComms::kSCPIMark : 0;
      answerFrames(*port, [nop](const std::array<std::uint8_t, 4>& req) {
        return buildReply(0, req[1], req[1] == REG_Nop ? nop : 1350);
      });
    }
    last = port.get();
    r.port = std::move(port);
    return r;
  }
};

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
  EXPECT_TRUE(waitUntil([&] { return !s.router.PortPresent(); }));
  EXPECT_EQ(s.router.ITLA(REG_Oop), kNoAnswer);
  s.router.ITLADisconnect();
}

TEST(Router, PortKeysCompareFromCOM) {
  EXPECT_EQ(ITLARouting::portKey("COM3"), "COM3");
  EXPECT_EQ(ITLARouting::portKey("\\\\.\\COM12"), "COM12");
  EXPECT_EQ(ITLARouting::portKey("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

// A COM port is present while the system lists it, under its COM name or a device
// name, in either case, or while its DOS device link exists (a virtual port the listing
// leaves out); a device path while its node exists, whatever the list says.
TEST(Router, PortPresentLooksComPortsUpInTheListing) {
  struct Case {
    const char* what;
    const char* opened;
    std::vector<std::string> listed;
    std::vector<std::string> linked;
    bool present;
  } cases[] = {
      {"listed", "COM3", {"COM1", "COM3", "/dev/ttyUSB0"}, {}, true},
      {"unplugged", "COM3", {"COM1", "COM4"}, {}, false},
      {"nothing listed", "COM3", {}, {}, false},
      {"not listed, its link there", "COM5", {"COM1"}, {"COM5"}, true},
      {"opened in lower case, its link there", "com5", {}, {"COM5"}, true},
      {"the link of another port", "COM5", {"COM1"}, {"COM50", "COM1"}, false},
      {"COM1 is not COM10", "COM1", {"COM10", "COM11"}, {}, false},
      {"COM10 is not COM1", "COM10", {"COM1"}, {}, false},
      {"COM10 between COM1 and COM100", "COM10", {"COM1", "COM100", "COM10"}, {}, true},
      {"opened by device name", "\\\\.\\COM12", {"COM12"}, {}, true},
      {"opened by device name, its link there", "\\\\.\\COM12", {}, {"COM12"}, true},
      {"listed by device name", "COM12", {"\\\\.\\COM12"}, {}, true},
      {"device name of another port", "\\\\.\\COM12", {"COM1", "\\\\.\\COM2"}, {}, false},
      {"listed in lower case", "COM3", {"com3"}, {}, true},
      {"a path is not looked up in the list", "/dev/lorvex-no-such-port", {"/dev/lorvex-no-such-port"}, {}, false},
      {"a path whose node exists, listed or not", "/dev/null", {}, {}, true},
  };
  for (const auto& c : cases) {
    FakeRouter f;
    for (const auto& name : c.listed) f.listed.push_back({name, "USB Serial Port"});
    f.linked = c.linked;
    ASSERT_TRUE(f.router.ITLAConnect(c.opened)) << c.what;
    EXPECT_EQ(f.router.PortPresent(), c.present) << c.what;
    f.router.ITLADisconnect();
  }
}

TEST(Router, PortPresentWithoutALinkAsksNoOne) {
  FakeRouter f;
  f.listed = {{"COM3", "USB Serial Port"}};
  EXPECT_FALSE(f.router.PortPresent());
  ASSERT_FALSE(f.router.ITLAConnect("missing"));
  EXPECT_FALSE(f.router.PortPresent());
  EXPECT_EQ(f.listings, 0);
}

TEST(Router, DisconnectWaitsForTheRequestOnTheWire) {
  FakeRouter f;
  ASSERT_TRUE(f.router.ITLAConnect("COM3"));
  FakePort& port = *f.last;
  const std::size_t sent = port.written.size();
  auto onWire = std::make_shared<std::promise<void>>();
  auto device = port.onByte;
  port.onByte = [onWire, device, sent](FakePort& p, std::uint8_t b) {
    device(p, b);
    if (p.written.size() == sent + 4) onWire->set_value();
  };
  struct Closing {
    std::atomic<bool> closed{false}, whileHeld{false};
  };
  auto closing = std::make_shared<Closing>();  // outlives the test if the router closes late
  port.onClose = [closing](FakePort& p) {
    closing->whileHeld = p.readsHeld();
    closing->closed = true;
  };
  std::future<Reply> request;
  std::future<void> disconnect;
  // Whatever fails below, the held request is let go before the futures wait for it;
  // not after the release below, as the link frees the port once disconnected.
  struct Release {
    FakePort* port;
    ~Release() {
      if (port) port->releaseReads();
    }
  } release{&port};
  // The reply is held, so the request stays on the wire until the test lets it go.
  port.holdReads();
  request = std::async(std::launch::async, [&] { return f.router.ITLA(REG_Oop); });
  ASSERT_EQ(onWire->get_future().wait_for(30s), std::future_status::ready);
  disconnect = std::async(std::launch::async, [&] { f.router.ITLADisconnect(); });
  ASSERT_TRUE(waitUntil([&] { return f.comms.closeRequested(port); }));
  EXPECT_FALSE(closing->closed);  // the close waits for the exchange
  release.port = nullptr;
  port.releaseReads();
  EXPECT_EQ(request.get(), 1350);
  disconnect.get();
  EXPECT_TRUE(closing->closed);
  EXPECT_FALSE(closing->whileHeld);
  EXPECT_FALSE(f.router.connected());
}

TEST(RouterRecords, FailedOpeningsLeaveNoRecordsOfTheLastLink) {
  struct Case {
    const char* what;
    const char* port;
    int status;  // -1: not looked at
  } cases[] = {
      {"port cannot be opened", "missing", ITLA_ERROR_SERPORT},
      {"no device at any rate", "silent", ITLA_ERROR_SERBAUD},
      // The link layer saw a text device, but its port would not open for text.
      {"text device, port refused", "text", -1},
  };
  for (const auto& c : cases) {
    FakeRouter f;
    ASSERT_TRUE(f.router.ITLAConnect("COM3")) << c.what;
    f.router.ITLADisconnect();
    ASSERT_EQ(f.router.activePort(), "COM3") << c.what;  // closing keeps them
    EXPECT_FALSE(f.router.ITLAConnect(c.port)) << c.what;
    if (c.status >= 0) {
      EXPECT_EQ(f.router.ITLALastError(), c.status) << c.what;
    }
    EXPECT_FALSE(f.router.activePort().has_value()) << c.what;
    EXPECT_FALSE(f.router.ITLAGetBaudrate().has_value()) << c.what;
    EXPECT_FALSE(f.router.connected()) << c.what;
    EXPECT_FALSE(f.router.SCPIactive()) << c.what;
  }
}

// A transport error empties the queue once: the request that was waiting then ends
// with its line and 65535, but the requests made after the emptying are served,
// however long the console takes with the lines.
TEST(RouterRequests, TransportErrorAbandonsTheWaitingRequestsButNoLaterOnes) {
  FakeRouter f;
  f.router.ITLASetPlatform(true);
  ASSERT_TRUE(f.router.ITLAConnect("chassis"));
  FakePort& port = *f.last;
  const std::string failedLine = "exception received; register 2 data 0 rw 0";
  const std::string abandonedLine = "exception received; register 80 data 0 rw 0";
  auto& failedGate = f.ctx.gates[failedLine];
  auto& abandonedGate = f.ctx.gates[abandonedLine];

  std::future<Reply> failing, onWire, waiting, next, after;
  std::unique_lock holdFailed(failedGate.open), holdAbandoned(abandonedGate.open);
  // Whatever fails below, nothing stays blocked when the futures are destroyed.
  struct Release {
    FakePort& port;
    std::unique_lock<std::mutex>& a;
    std::unique_lock<std::mutex>& b;
    ~Release() {
      if (a.owns_lock()) a.unlock();
      if (b.owns_lock()) b.unlock();
      port.releaseReads();
    }
  } release{port, holdFailed, holdAbandoned};

  // The failed request writes its line before it empties the queue.
  failing = std::async(std::launch::async, [&] { return f.router.ITLA(REG_Mfgr); });
  ASSERT_TRUE(waitUntil([&] { return failedGate.reached == 1; }));
  // Meanwhile one request takes the port, another waits for it.
  port.holdReads();
  const int sent = f.chassisCommands;
  onWire = std::async(std::launch::async, [&] { return f.router.ITLA(REG_Oop); });
  ASSERT_TRUE(waitUntil([&] { return f.chassisCommands == sent + 1; }));
  waiting = std::async(std::launch::async, [&] { return f.router.ITLA(REG_Opsl); });
  ASSERT_TRUE(waitUntil([&] { return f.comms.queueLength() == 2; }));
  holdFailed.unlock();
  EXPECT_EQ(failing.get().number(), kTransportError);
  // The waiting request was abandoned and is writing its line; new requests queue up.
  ASSERT_TRUE(waitUntil([&] { return abandonedGate.reached == 1; }));
  next = std::async(std::launch::async, [&] { return f.router.ITLA(REG_Nop); });
  ASSERT_TRUE(waitUntil([&] { return f.comms.queueLength() == 1; }));
  after = std::async(std::launch::async, [&] { return f.router.ITLA(REG_Nop); });
  ASSERT_TRUE(waitUntil([&] { return f.comms.queueLength() == 2; }));
  holdAbandoned.unlock();
  EXPECT_EQ(waiting.get().number(), kTransportError);
  port.releaseReads();
  EXPECT_EQ(onWire.get().number(), 1350);
  EXPECT_EQ(next.get().number(), 1350);
  EXPECT_EQ(after.get().number(), 1350);

  EXPECT_EQ(f.ctx.linesSoFar(), (std::vector<std::string>{failedLine, abandonedLine}));
  EXPECT_EQ(f.router.TimeoutCounter(), 0);
  EXPECT_EQ(f.comms.queueLength(), 0u);
}

// A fault in our own code is not a transport failure: it reaches the caller, no
// line claims a transport error, and the link serves the next request.
TEST(RouterRequests, ProgrammingFaultIsNotReportedAsATransportError) {
  FakeRouter f;
  ASSERT_TRUE(f.router.ITLAConnect("COM3"));
  FakePort& port = *f.last;
  auto device = port.onByte;
  port.onByte = [](FakePort&, std::uint8_t) { throw std::logic_error("bug"); };
  EXPECT_THROW(f.router.ITLA(REG_Oop), std::logic_error);
  EXPECT_TRUE(f.ctx.linesSoFar().empty());
  EXPECT_EQ(f.router.TimeoutCounter(), 0);
  port.onByte = device;
  port.input.clear();
  EXPECT_EQ(f.router.ITLA(REG_Oop), 1350);
}
