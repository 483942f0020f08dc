// The remote-control server over real loopback sockets: answers in order and to their
// own client with eight at once, clients that leave mid-command, stop reading, send a
// line past the cap or stay idle, a ninth client, the listen address and the token,
// the write report and the lock of a client that leaves, and a clean stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScpiTestClient.h"
#include "WaitUntil.h"
#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/CommonCommands.h"
#include "remote/ScpiFormat.h"
#include "remote/Server.h"
#include "remote/WriteLock.h"

namespace {

using namespace std::chrono_literals;
namespace remote = lorvex::remote;
namespace code = lorvex::remote::code;
using lorvex::testing::ScpiTestClient;
using lorvex::testing::waitUntil;
using remote::Call;
using remote::Outcome;

// Starts a Server on a loopback port and talks to it through real client sockets. The fixture
// fills a command table with rows that echo a number, block on a gate, answer 16 KiB or accept a
// write; a test then adjusts options(), passes them to start() and checks what its clients read.
// Handlers and callbacks can run on other threads than the test's, so events and writes are shared
// under eventsMutex, while Gate and SerialExecutor have locks of their own. What the server does
// in its own time, such as noticing a closed socket, is awaited with waitUntil before it is
// checked.
constexpr const char* kIdentity = "LORVEX,LXTR700,SN123,1.2.3";

// The one place device actions run, one at a time, as the console's request queue will.
class SerialExecutor : public remote::DeviceExecutor {
 public:
  // The mutex is held for the whole action, so two clients' device actions cannot overlap. It is
  // not recursive: an action must not call run() again.
  void run(const std::function<void()>& action) override {
    std::lock_guard lock(mutex_);
    ++runs;
    inside = true;
    action();
    inside = false;
  }
  // Being thread_local, it reads true only on the thread that is inside run(). A handler called
  // directly on a client's thread still sees false while another client's action is running.
  static inline thread_local bool inside = false;
  // Atomic because the test reads it without taking mutex_.
  std::atomic<long> runs{0};

 private:
  std::mutex mutex_;
};

// A handler that waits until the test lets it go.
class Gate {
 public:
  // Sets entered_ before blocking, which is what waitEntered() looks for. Neither flag is reset,
  // so once open() has run a later wait() returns at once. After 30 s the handler goes on even if
  // the gate stays shut.
  void wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 30s, [this] { return open_; });
  }
  // False means that no handler reached the gate within 30 s. Both directions share one condition
  // variable, so each side checks its own flag in the predicate.
  bool waitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

// Member order matters: the table is built from lock and executor, so they come first, and server
// comes last so that it is destroyed before the table, token and gate it works with.
struct ServerTest : ::testing::Test {
  remote::WriteLock lock;
  SerialExecutor executor;
  remote::AccessToken token{"s3cret"};
  remote::CommandTable table{lock, executor};
  Gate gate;
  // Guards both events and writes, which the server's callbacks fill while a test may be reading
  // them.
  std::mutex eventsMutex;
  std::vector<std::string> events;
  std::vector<remote::WriteReport> writes;
  std::unique_ptr<remote::Server> server;

  ServerTest() {
    remote::addCommonCommands(table, lock, token, {.identify = [] { return Outcome::answer(kIdentity); }});
    // A required whole number from 0 to 1,000,000,000. The largest echo the tests send is 7 *
    // 100000 + 499 = 700499, well inside it.
    const remote::ParamShape value{remote::ParamKind::Whole, false, 0, 1'000'000'000};
    // Echoes its value from inside the executor: a device action that came another way fails.
    table.add({.header = ":TEST:ECHO",
               .query = remote::CommandForm{{value},
                                            [](Call& c) {
                                              if (!SerialExecutor::inside) return Outcome::fail(code::kExecution);
                                              return Outcome::answer(remote::formatWhole(c.arguments[0].whole()));
                                            }},
               .device = true});
    // Not marked as a device action, so a handler blocked here does not hold the executor's mutex
    // and other clients' :TEST:ECHO? can still run.
    table.add({.header = ":TEST:HOLD", .query = remote::CommandForm{{}, [this](Call&) {
                                                                      gate.wait();
                                                                      return Outcome::answer("held");
                                                                    }}});
    table.add({.header = ":TEST:BIG",
               .query = remote::CommandForm{{}, [](Call&) { return Outcome::answer(std::string(16384, 'x')); }}});
    // The handler changes nothing; the row exists for its write flag, which brings in the write
    // lock and the write report.
    table.add({.header = ":TEST:SET",
               .set = remote::CommandForm{{value}, [](Call&) { return Outcome::done(); }},
               .write = true,
               .device = true});
    table.onWrite([this](const remote::WriteReport& w) {
      std::lock_guard l(eventsMutex);
      writes.push_back(w);
    });
  }
  ~ServerTest() override {
    // The gate opens first because a handler still blocked in :TEST:HOLD? could hold up stop()
    // until its 30 s wait ran out.
    gate.open();
    if (server) server->stop();
  }

  // Port 0 lets the system pick a free port, so tests running side by side do not collide. Clients
  // must therefore take the port from server->port() after the start.
  remote::ServerOptions options(const std::string& listen = "127.0.0.1:0") {
    remote::ServerOptions o;
    o.listen = listen;
    o.events = [this](const std::string& e) {
      std::lock_guard l(eventsMutex);
      events.push_back(e);
    };
    return o;
  }
  remote::Server::Started start(remote::ServerOptions o) {
    // The server is built over the fixture's table and token. A test changes the options before
    // this call, since they are moved into the server here.
    server = std::make_unique<remote::Server>(table, token, std::move(o));
    return server->start();
  }
  bool sawEvent(const std::string& words) {
    std::lock_guard l(eventsMutex);
    for (const auto& e : events)
      if (e.find(words) != std::string::npos) return true;
    return false;
  }
  // Connecting and closing a socket return before the server has counted the change, so the count
  // is polled instead of read once.
  bool clients(std::size_t n) {
    return waitUntil([&] { return server->clientCount() == n; });
  }
};

TEST_F(ServerTest, AnswersOnTheFreePortItGot) {
  const auto started = start(options());
  ASSERT_TRUE(started.ok) << started.message;
  ASSERT_NE(server->port(), 0);
  EXPECT_EQ(server->address(), "127.0.0.1:" + std::to_string(server->port()));
  EXPECT_NE(started.message.find(server->address()), std::string::npos) << started.message;
  ScpiTestClient c(server->port());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.ask("*IDN?"), kIdentity);
  // The second command has no leading colon and so continues under :TEST: from the one before it.
  // The CR before the newline must not end up in the last value.
  ASSERT_TRUE(c.send(":TEST:ECHO? 5;ECHO? 6\r\n"));
  EXPECT_EQ(c.readLine(), "5");
  EXPECT_EQ(c.readLine(), "6") << "one line per query, in order";
}

TEST_F(ServerTest, EightClientsGetTheirOwnAnswersInOrder) {
  ASSERT_TRUE(start(options()).ok);
  // Ten batches of 50 lines per client. Sending a batch before reading its answers keeps several
  // queries waiting at once, so a mix-up in order would show.
  constexpr int kClients = 8, kQueries = 500, kBatch = 50;
  std::atomic<int> wrong{0}, lost{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kClients; ++k)
    threads.emplace_back([&, k] {
      ScpiTestClient c(server->port());
      for (int first = 0; first < kQueries; first += kBatch) {
        std::string lines;
        // The client's number is part of the value: client 3 sends 300120 for query 120. With i
        // below 500 no two clients share a value, so an answer sent to the wrong socket is
        // noticed.
        for (int i = first; i < first + kBatch; ++i) lines += ":TEST:ECHO? " + std::to_string(k * 100000 + i) + "\n";
        // A batch that could not be sent counts as lost as a whole, and its answers are not waited
        // for.
        if (!c.send(lines)) {
          lost += kBatch;
          continue;
        }
        for (int i = first; i < first + kBatch; ++i) {
          const auto answer = c.readLine();
          if (!answer) {
            ++lost;
          } else if (*answer != std::to_string(k * 100000 + i)) {
            ++wrong;
          }
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0) << "an answer went to the wrong query";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(executor.runs, kClients * kQueries) << "every device action went through the executor";
}

TEST_F(ServerTest, AClientPulledMidCommandLeavesTheOthersServed) {
  ASSERT_TRUE(start(options()).ok);
  struct Case {
    const char* what;
    std::string sent;
    bool held;  // it leaves while its handler runs
  } cases[] = {{"half a line", ":TEST:EC", false}, {"waiting for its answer", ":TEST:HOLD?\n", true}};
  // Connected before the loop and kept throughout, so the count is 2 while a pulled client is
  // there and 1 once the server has let it go.
  ScpiTestClient other(server->port());
  ASSERT_EQ(other.ask("*IDN?"), kIdentity);
  for (const Case& c : cases) {
    auto pulled = std::make_unique<ScpiTestClient>(server->port());
    ASSERT_TRUE(clients(2)) << c.what;
    ASSERT_TRUE(pulled->send(c.sent)) << c.what;
    // Without this wait the socket could close before the handler had started, and the case would
    // not test a client leaving during a command.
    if (c.held) {
      ASSERT_TRUE(gate.waitEntered()) << c.what;
    }
    // Destroying the client closes its socket. In the held case the gate opens only afterwards, so
    // the answer "held" is made for a client that has already gone.
    pulled.reset();
    if (c.held) gate.open();
    EXPECT_TRUE(clients(1)) << c.what;
    EXPECT_EQ(other.ask(":TEST:ECHO? 7"), "7") << c.what;
  }
}

TEST_F(ServerTest, ALinePastTheCapIsRefusedAndTheConnectionStays) {
  ASSERT_TRUE(start(options()).ok);
  ScpiTestClient c(server->port()), other(server->port());
  // No newline yet, so the line stays unfinished while the other client is served.
  ASSERT_TRUE(c.send(std::string(5000, 'A')));
  EXPECT_EQ(other.ask("*IDN?"), kIdentity) << "the others are served while the long line comes";
  // Completes one line of 10000 characters. The query after its newline shows that reading picks
  // up again at the next line.
  ASSERT_TRUE(c.send(std::string(5000, 'A') + "\n:SYST:ERR?\n"));
  const auto error = c.readLine();
  ASSERT_TRUE(error);
  // rfind with position 0 tests for a prefix: the error code must match, while the text after it
  // may change.
  EXPECT_EQ(error->rfind("-363,", 0), 0u) << *error;
  EXPECT_EQ(c.ask(":SYST:ERR?"), "0,\"No error\"") << "one error for the line";
  EXPECT_EQ(c.ask("*IDN?"), kIdentity);
}

TEST_F(ServerTest, AnIdleClientIsDropped) {
  auto o = options();
  o.idleTimeout = 300ms;
  ASSERT_TRUE(start(std::move(o)).ok);
  ScpiTestClient idle(server->port());
  ASSERT_TRUE(idle.connected());
  EXPECT_TRUE(idle.closedByServer());
  // The event may be recorded after the client sees its socket close, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return sawEvent("idle"); }));
  ScpiTestClient next(server->port());
  EXPECT_EQ(next.ask("*IDN?"), kIdentity);
}

TEST_F(ServerTest, ANinthClientIsTurnedAway) {
  ASSERT_TRUE(start(options()).ok);
  std::vector<std::unique_ptr<ScpiTestClient>> eight;
  for (int i = 0; i < 8; ++i) {
    eight.push_back(std::make_unique<ScpiTestClient>(server->port()));
    // An answer proves that the server has taken this client in, so the one that connects after
    // the loop really is the ninth.
    ASSERT_EQ(eight.back()->ask("*IDN?"), kIdentity) << i;
  }
  ASSERT_TRUE(clients(8));
  ScpiTestClient ninth(server->port());
  // The ninth client has sent nothing: the refusal comes unasked, as a line in the form of an
  // error entry.
  const auto told = ninth.readLine();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->rfind("-200,", 0), 0u) << *told;
  EXPECT_NE(told->find("too many clients"), std::string::npos) << *told;
  EXPECT_TRUE(ninth.closedByServer());
  EXPECT_TRUE(waitUntil([&] { return sawEvent("refused"); }));
  // Leaves a null pointer in the vector, which the last loop skips. The count must drop to 7
  // before the next client connects, or that one could be refused too.
  eight.front().reset();
  ASSERT_TRUE(clients(7));
  ScpiTestClient another(server->port());
  EXPECT_EQ(another.ask("*IDN?"), kIdentity) << "a place that came free is taken";
  for (auto& c : eight) {
    if (c) {
      EXPECT_EQ(c->ask(":TEST:ECHO? 1"), "1");
    }
  }
}

TEST_F(ServerTest, AnAddressOtherThanLoopbackNeedsAToken) {
  struct Case {
    std::string listen;
    bool withToken;
    bool starts;
    const char* said;  // words the message holds
  } cases[] = {
      {"0.0.0.0:0", false, false, "access token"}, {"[::]:0", false, false, "access token"},
      {"0.0.0.0:0", true, true, "0.0.0.0:"},       {"127.0.0.1:0", false, true, "127.0.0.1:"},
      {"localhost:0", false, true, "127.0.0.1:"},  {"nowhere:0", false, false, "numeric"},
      {"127.0.0.1:x", false, false, "port"},
  };
  for (const Case& c : cases) {
    // Declared before the server so that both tokens outlive it within each turn of the loop.
    remote::AccessToken none, some("s3cret");
    remote::Server s(table, c.withToken ? some : none, options(c.listen));
    const auto started = s.start();
    EXPECT_EQ(started.ok, c.starts) << c.listen << ": " << started.message;
    EXPECT_NE(started.message.find(c.said), std::string::npos) << c.listen << ": " << started.message;
    // Holds for refusals as well as successes, since the message is meant to be shown.
    EXPECT_EQ(started.message.find("s3cret"), std::string::npos);
    if (started.ok && c.withToken) {
      ScpiTestClient local(s.port());
      EXPECT_EQ(local.ask(":TEST:ECHO? 3"), "3") << "a loopback client needs no token";
    }
    s.stop();
  }
}

TEST_F(ServerTest, ATokenOpensEveryCommandToAClientFromAnotherHost) {
  auto o = options();
  // The test's sockets are all on loopback, so the check itself is replaced to get a client that
  // needs the token.
  o.isLocal = [](const remote::net::Peer&) { return false; };  // every client counts as from another host
  ASSERT_TRUE(start(std::move(o)).ok);
  ScpiTestClient distant(server->port());
  // The first two lines are refused without an answer and leave a -203 entry each. The first line
  // that can be read is therefore the identity, and two error queries follow below.
  ASSERT_TRUE(distant.send(":TEST:ECHO? 5\n:SYST:LOCK:REQ?\n*IDN?\n"));
  EXPECT_EQ(distant.readLine(), kIdentity) << "only *IDN? answers before the token";
  EXPECT_EQ(distant.ask(":SYST:ERR?")->rfind("-203,", 0), 0u);
  EXPECT_EQ(distant.ask(":SYST:ERR?")->rfind("-203,", 0), 0u);
  ASSERT_TRUE(distant.send(":SYST:PASS \"s3cret\"\n"));
  EXPECT_EQ(distant.ask(":TEST:ECHO? 5"), "5");
  EXPECT_EQ(distant.ask(":SYST:ERR?"), "0,\"No error\"");

  ScpiTestClient guesser(server->port());
  ASSERT_TRUE(guesser.send(":SYST:PASS 'a'\n:SYST:PASS 'b'\n:SYST:PASS 'c'\n*IDN?\n"));
  EXPECT_TRUE(guesser.closedByServer()) << "three wrong tokens end the connection";
  EXPECT_TRUE(waitUntil([&] { return sawEvent("wrong access tokens"); }));
  // Held to the end of the test body and released before the fixture's destructor stops the
  // server, which may report further events.
  std::lock_guard l(eventsMutex);
  for (const auto& e : events) EXPECT_EQ(e.find("s3cret"), std::string::npos) << e;
  EXPECT_NE(events.front().find("from another host"), std::string::npos) << events.front();
}

TEST_F(ServerTest, AClientThatStopsReadingIsDropped) {
  auto o = options();
  o.sendTimeout = 200ms;
  ASSERT_TRUE(start(std::move(o)).ok);
  ScpiTestClient deaf(server->port());
  std::string lines;
  // The queries take 11 bytes each, about 11 kB in all, but their answers come to 1000 * 16384
  // bytes, about 16 MB. That is meant to fill the socket buffers and block the server's send.
  for (int i = 0; i < 1000; ++i) lines += ":TEST:BIG?\n";
  ASSERT_TRUE(deaf.send(lines));
  EXPECT_TRUE(waitUntil([&] { return sawEvent("does not read"); }));
  EXPECT_TRUE(clients(0));
  ScpiTestClient next(server->port());
  EXPECT_EQ(next.ask("*IDN?"), kIdentity);
}

TEST_F(ServerTest, AWriteIsReportedWithTheClientsAddress) {
  ASSERT_TRUE(start(options()).ok);
  ScpiTestClient c(server->port());
  // Sent in lower case, yet the report is expected with the header in capitals. The echo stands
  // behind the write on the same line, so once its answer arrives the write has been reported.
  ASSERT_TRUE(c.send(":test:set 5;:TEST:ECHO? 1\n"));
  ASSERT_EQ(c.readLine(), "1");
  std::lock_guard l(eventsMutex);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].client, "127.0.0.1:" + std::to_string(c.localPort()));
  EXPECT_EQ(writes[0].command, ":TEST:SET 5");
  EXPECT_EQ(writes[0].outcome.code, code::kNoError);
}

TEST_F(ServerTest, AClientThatLeavesGivesTheLockBack) {
  ASSERT_TRUE(start(options()).ok);
  auto holder = std::make_unique<ScpiTestClient>(server->port());
  ScpiTestClient other(server->port());
  ASSERT_EQ(holder->ask(":SYST:LOCK:REQ?"), "1");
  EXPECT_EQ(other.ask(":SYST:LOCK:REQ?"), "0");
  ASSERT_TRUE(other.send(":TEST:SET 1\n"));
  EXPECT_EQ(other.ask(":SYST:ERR?")->rfind("-200,", 0), 0u);
  holder.reset();
  // The lock is asked for only after the server has dropped the holder; asking earlier could still
  // be answered with 0.
  ASSERT_TRUE(clients(1));
  EXPECT_EQ(other.ask(":SYST:LOCK:REQ?"), "1");
}

TEST_F(ServerTest, StopClosesEveryClientAndCanStartAgain) {
  ASSERT_TRUE(start(options()).ok);
  std::vector<std::unique_ptr<ScpiTestClient>> three;
  for (int i = 0; i < 3; ++i) {
    three.push_back(std::make_unique<ScpiTestClient>(server->port()));
    ASSERT_EQ(three.back()->ask("*IDN?"), kIdentity);
  }
  auto stopped = std::async(std::launch::async, [&] { server->stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "stop hangs";
  EXPECT_FALSE(server->running());
  for (auto& c : three) EXPECT_TRUE(c->closedByServer());
  // The same object listens again. With port 0 the new port may differ, so the next client asks
  // for port() afresh.
  ASSERT_TRUE(server->start().ok);
  ScpiTestClient again(server->port());
  EXPECT_EQ(again.ask("*IDN?"), kIdentity);
}

}  // namespace
