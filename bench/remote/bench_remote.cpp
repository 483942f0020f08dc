// The remote control beside the window, against lorvex-sim paced at 115200 baud:
//  - one client's :ITLA:REG? 0x42 round trip through the window's server, beside a direct
//    ITLA read of the same register from this process over the same port (before the
//    window takes it), in the same run;
//  - the throughput of 4 clients together, beside the wire's limit (10 bits a byte, 8
//    bytes an exchange) less what the window's own polling takes;
//  - the window's polling rate (its own requests a second, from its COMS log) with and
//    without the 4 busy clients.
// Run: build/bench/lorvex_bench_remote [seconds-per-measurement] [round-trips]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeLink.h"
#include "GuiProcess.h"
#include "ScpiTestClient.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLAConstants.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"

using lorvex::testing::GuiProcess;
using lorvex::testing::ScpiTestClient;
using lorvex::testing::TempDir;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kGui = LORVEX_GUI_EXE;
const std::string kSim = LORVEX_SIM_EXE;
constexpr int kBaud = 115200;
// 4 bytes out, 4 back, 10 bits each.
constexpr double kWireLimit = kBaud / 10.0 / 8.0;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// `n` reads of 0x42 by this process's own router: the mean and the median in ms.
std::pair<double, double> directReads(const std::string& port, int n) {
  lorvex::testing::RecordingContext ctx;
  TempDir dir;
  lorvex::CommunicationLog log(ctx, dir.path());
  lorvex::ITLAComms comms(log, ctx);
  lorvex::SCPI scpi;
  lorvex::ITLARouting router(comms, scpi, ctx);
  if (!router.openFixed(port, kBaud)) {
    std::fprintf(stderr, "cannot open %s: %s\n", port.c_str(), router.lastOpenMessage().c_str());
    std::exit(1);
  }
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto t = Clock::now();
    router.ITLA(lorvex::REG_Oop);
    ms.push_back(seconds(Clock::now() - t) * 1e3);
  }
  router.ITLADisconnect();
  double sum = 0;
  for (double m : ms) sum += m;
  return {sum / n, median(ms)};
}

// The window's own requests in its COMS log (lines without a client) from line `from` on,
// and the number of lines there are.
std::pair<std::size_t, std::size_t> ownRequests(const std::filesystem::path& logs, std::size_t from) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(logs, ec)) {
    if (e.path().filename().string().rfind("COMS_", 0) != 0) continue;
    std::istringstream in(lorvex::testing::readFile(e.path()));
    std::string line;
    std::size_t n = 0, own = 0;
    while (std::getline(in, line))
      if (n++ >= from && line.find("Client") == std::string::npos) ++own;
    return {own, n};
  }
  return {0, 0};
}

// The window's polling rate over `window`, in its own requests a second.
double pollingRate(const std::filesystem::path& logs, std::chrono::seconds window) {
  const std::size_t from = ownRequests(logs, 0).second;
  const auto t = Clock::now();
  std::this_thread::sleep_for(window);
  const auto [own, total] = ownRequests(logs, from);
  (void)total;
  return own / seconds(Clock::now() - t);
}

}  // namespace

int main(int argc, char** argv) {
  const int windowSeconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
  const int trips = argc > 2 ? std::max(50, std::atoi(argv[2])) : 500;
  sim::SimProcess sim(kSim, {"--profile", "lxtr700", "--pace", "--steady", "--baud", std::to_string(kBaud)});

  const auto [directMean, directMedian] = directReads(sim.port(), trips);

  TempDir dir;
  GuiProcess gui(kGui, dir.path(), {"--port", sim.port(), "--serve", "127.0.0.1:0", "--test-hook"},
                 {{"LORVEX_REMOTE_DIR", (dir.path() / "remote").string()}});
  if (!gui.waitReady() || !gui.command("select " + sim.port()).ok || !gui.command("connect").ok) {
    std::fprintf(stderr, "the window did not start:\n%s\n", gui.transcript().c_str());
    return 1;
  }
  const auto s = gui.waitForState([](const auto& st) { return st["connection"] == "connected"; }, 60s);
  if (s["connection"] != "connected") {
    std::fprintf(stderr, "the window did not connect:\n%s\n", gui.transcript().c_str());
    return 1;
  }
  const std::string& t = gui.transcript();
  const auto at = t.find("remote control on 127.0.0.1:");
  const auto port =
      static_cast<std::uint16_t>(std::atoi(t.c_str() + at + std::string("remote control on 127.0.0.1:").size()));
  const auto logs = dir.path() / "Logfiles";
  // The graph's first points and the monitor's first pass are in.
  std::this_thread::sleep_for(3s);

  const double idleRate = pollingRate(logs, std::chrono::seconds(windowSeconds));

  ScpiTestClient one(port);
  std::vector<double> ms;
  for (int i = 0; i < trips; ++i) {
    const auto t0 = Clock::now();
    if (!one.ask(":ITLA:REG? 0x42")) return 1;
    ms.push_back(seconds(Clock::now() - t0) * 1e3);
  }
  double sum = 0;
  for (double m : ms) sum += m;
  const double remoteMean = sum / trips, remoteMedian = median(ms);

  // Four clients, each keeping ten queries in flight, for the measuring window.
  std::atomic<bool> stop{false};
  std::atomic<long> answered{0};
  std::vector<std::thread> busy;
  for (int c = 0; c < 4; ++c)
    busy.emplace_back([&] {
      ScpiTestClient client(port);
      const std::string line = ":ITLA:REG? 0x42;:ITLA:REG? 0x42;:ITLA:REG? 0x42;:ITLA:REG? 0x42;:ITLA:REG? 0x42\n";
      client.send(line);
      client.send(line);
      while (!stop) {
        for (int k = 0; k < 5; ++k) {
          if (!client.readLine()) return;
          ++answered;
        }
        client.send(line);
      }
    });
  std::this_thread::sleep_for(1s);  // all four under way
  const long before = answered;
  const auto t0 = Clock::now();
  const double busyRate = pollingRate(logs, std::chrono::seconds(windowSeconds));
  const double throughput = (answered - before) / seconds(Clock::now() - t0);
  stop = true;
  for (auto& b : busy) b.join();

  std::printf("wire: %d baud, %.0f exchanges/s at most\n", kBaud, kWireLimit);
  std::printf("direct ITLA read of 0x42 (this process, before the window): mean %.2f ms, median %.2f ms\n", directMean,
              directMedian);
  std::printf(
      "one client's :ITLA:REG? 0x42 through the window's server:   mean %.2f ms, median %.2f ms (%.2f x the "
      "direct mean, %.2f x the median)\n",
      remoteMean, remoteMedian, remoteMean / directMean, remoteMedian / directMedian);
  std::printf("4 clients together: %.0f answers/s; the wire less the window's polling: %.0f/s (%.2f of it)\n",
              throughput, kWireLimit - busyRate, throughput / (kWireLimit - busyRate));
  std::printf("the window's own requests: %.1f/s without clients, %.1f/s with 4 busy clients\n", idleRate, busyRate);
  gui.command("close");
  gui.waitExit(20s);
  return 0;
}
