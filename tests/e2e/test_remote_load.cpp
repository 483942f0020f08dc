// The remote control under load, beside the window's polling, against lorvex-sim paced
// at 115200 baud: eight clients each ask for registers with known distinct values, and
// every answer belongs to its query (none misrouted, none lost). Meanwhile a client
// leaves in the middle of its commands, one sends a line past the cap without a line
// end, and one stays idle past the time-out; the server keeps serving everyone else.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "RemoteHost.h"
#include "RunCommand.h"
#include "ScpiTestClient.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

constexpr int kClients = 8;
constexpr int kQueriesEach = 500;
constexpr int kFirstRegister = 0xC0;

int valueOf(int reg) { return 1000 + 111 * (reg - kFirstRegister); }

}  // namespace

TEST(RemoteLoad, EveryAnswerBelongsToItsQueryWhileTheWindowPolls) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--baud", "115200", "--pace", "--steady"});
  for (int i = 0; i < kClients; ++i)
    sim.command("set " + std::to_string(kFirstRegister + i) + " " + std::to_string(valueOf(kFirstRegister + i)));
  // A short idle time-out for the idle client (the busy ones never wait that long), and
  // room for the three beside the eight.
  RemoteHost host(HostKind::Window, sim.port(), "127.0.0.1:0", "REMOTEIDLE=2\nREMOTECLIENTS=12\n");
  ASSERT_TRUE(host.start().has_value());
  const std::uint16_t port = host.tcpPort();
  const std::size_t rowsBefore = host.dataRows();
  const auto start = std::chrono::steady_clock::now();

  ScpiTestClient idle(port);
  ASSERT_TRUE(idle.connected());

  std::atomic<int> matched{0}, misrouted{0}, lost{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      ScpiTestClient client(port);
      if (!client.connected()) {
        lost += kQueriesEach;
        return;
      }
      // Five queries a line: the answers come in their order, one line each.
      for (int q = 0; q < kQueriesEach; q += 5) {
        std::string line;
        std::vector<int> asked;
        for (int k = 0; k < 5; ++k) {
          const int reg = kFirstRegister + (c + 3 * (q + k)) % kClients;
          asked.push_back(reg);
          line += (k ? ";" : "") + std::string(":ITLA:REG? ") + std::to_string(reg);
        }
        if (!client.send(line + "\n")) {
          lost += 5;
          continue;
        }
        for (const int reg : asked) {
          const auto answer = client.readLine();
          if (!answer) {
            ++lost;
          } else if (*answer == std::to_string(valueOf(reg)) + ",0") {
            ++matched;
          } else {
            ++misrouted;
          }
        }
      }
    });
  }

  // A client that leaves in the middle of its commands.
  {
    ScpiTestClient leaving(port);
    ASSERT_TRUE(leaving.connected());
    std::string many;
    for (int i = 0; i < 50; ++i) many += ":ITLA:REG? " + std::to_string(kFirstRegister) + ";";
    leaving.send(many + "*IDN?\n");
  }
  // A line past the cap without its line end: -363, and the connection stays.
  ScpiTestClient overlong(port);
  ASSERT_TRUE(overlong.connected());
  overlong.send(std::string(6000, 'A'));
  overlong.send("\n*IDN?\n");
  const auto identity = overlong.readLine();
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->rfind("Lorvex,", 0), 0u) << *identity;
  EXPECT_EQ(overlong.ask(":SYST:ERR?").value_or("").rfind("-363,", 0), 0u);

  for (auto& t : clients) t.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(matched.load(), kClients * kQueriesEach);
  EXPECT_EQ(misrouted.load(), 0);
  EXPECT_EQ(lost.load(), 0);
  std::cout << kClients * kQueriesEach << " queries of " << kClients << " clients in " << took << " s\n";

  // The idle one was dropped at its time-out; the others were served all along.
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_TRUE(eventually([&] { return contains(host.transcript(), "dropped: idle for 2 s"); }, kSettleBound))
      << host.transcript();
  ScpiTestClient after(port);
  EXPECT_EQ(after.ask(":ITLA:REG? " + std::to_string(kFirstRegister + 1)), std::to_string(valueOf(0xC1)) + ",0");
  // The window polled all the while, and its watchdog stayed quiet.
  EXPECT_GT(host.dataRows(), rowsBefore);
  EXPECT_TRUE(host.stillConnected()) << host.transcript();
}
