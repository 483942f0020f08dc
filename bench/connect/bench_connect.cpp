// The console as the operator meets it: how long from pressing Connect until the
// graph shows its first point for a simulated LXTR700 (bytes paced at the line rate),
// and how much of a core the console takes while it sits connected and idle.
// Run: build/bench/lorvex_bench_connect [rounds-per-rate] [idle-seconds]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GuiProcess.h"
#include "SimProcess.h"
#include "TempDir.h"

using lorvex::testing::GuiProcess;
using lorvex::testing::TempDir;
using namespace std::chrono_literals;

namespace {

const std::string kGui = LORVEX_GUI_EXE;
const std::string kSim = LORVEX_SIM_EXE;
const std::string kReport = "connected: first graph point after ";

// One headless connect run; the seconds it reports, or a negative number when it failed.
double connectRound(int baud) {
  sim::SimProcess sim(kSim, {"--profile", "lxtr700", "--pace", "--baud", std::to_string(baud)});
  TempDir dir;
  GuiProcess gui(kGui, dir.path(),
                 {"--port", sim.port(), "--connect", "--smoke-screenshot", (dir.path() / "window.png").string()});
  const auto ended = gui.waitExit(120s);
  const auto& out = gui.transcript();
  const auto at = out.find(kReport);
  if (!ended || *ended != 0 || at == std::string::npos) {
    std::fprintf(stderr, "round at %d baud failed:\n%s\n", baud, out.c_str());
    return -1;
  }
  return std::strtod(out.c_str() + at + kReport.size(), nullptr);
}

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  // Fields from the state (3rd) on: utime and stime are the 14th and 15th.
  if (f.size() < 13) return -1;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Load {
  double console = -1, simulator = -1;
};

Load idleLoad(double seconds) {
  sim::SimProcess sim(kSim, {"--profile", "lxtr700"});
  TempDir dir;
  GuiProcess gui(kGui, dir.path(), {"--test-hook"});
  if (!gui.waitReady()) {
    std::fprintf(stderr, "no 'hook: ready':\n%s\n", gui.transcript().c_str());
    return {};
  }
  gui.command("select " + sim.port());
  const auto press = gui.command("connect");
  const auto s = gui.waitForState([](const auto& st) { return st["connection"] == "connected"; }, 90s);
  if (!press.ok || s["connection"] != "connected") {
    std::fprintf(stderr, "the console did not connect:\n%s\n", gui.transcript().c_str());
    return {};
  }
  const auto start = std::chrono::steady_clock::now();
  const double gui0 = cpuSeconds(gui.pid()), sim0 = cpuSeconds(sim.pid());
  // Keeps reading the console's output meanwhile, so it never blocks on a full pipe.
  gui.waitExit(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
  const double gui1 = cpuSeconds(gui.pid()), sim1 = cpuSeconds(sim.pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (gui0 < 0 || gui1 < 0) return {};
  return {100.0 * (gui1 - gui0) / wall, sim0 < 0 || sim1 < 0 ? -1 : 100.0 * (sim1 - sim0) / wall};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const double idleSeconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20.0;

  std::printf("Connect press to first graph point, simulated LXTR700, paced bytes (%d rounds)\n", rounds);
  std::printf("%8s  %8s  %8s  %8s  %s\n", "baud", "min s", "median s", "max s", "failed");
  for (const int baud : {9600, 115200}) {
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
      const double t = connectRound(baud);
      if (t < 0) {
        ++failed;
      } else {
        times.push_back(t);
      }
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
      std::printf("%8d  %8s  %8s  %8s  %d\n", baud, "-", "-", "-", failed);
    } else {
      std::printf("%8d  %8.2f  %8.2f  %8.2f  %d\n", baud, times.front(), times[times.size() / 2], times.back(), failed);
    }
    std::fflush(stdout);
  }

  std::printf("\nCPU while connected and idle, %.0f s, percent of one core\n", idleSeconds);
  const auto load = idleLoad(idleSeconds);
  std::printf("%12s  %8s\n", "process", "cpu %");
  if (load.console < 0) {
    std::printf("%12s  %8s\n", "lorvex-gui", "-");
    return 1;
  }
  std::printf("%12s  %8.1f\n", "lorvex-gui", load.console);
  if (load.simulator >= 0) std::printf("%12s  %8.1f\n", "lorvex-sim", load.simulator);
  return 0;
}
