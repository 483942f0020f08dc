// The console as the operator meets it: how long from pressing Connect until the
// graph shows its first point for a simulated LXTR700 (bytes paced at the line rate),
// and how much of a core the console takes while it sits connected and idle.
// Run: build/bench/lorvex_bench_connect [rounds-per-rate] [idle-seconds] [options]
//   --minutes N   measure the idle load for N minutes, one row a minute, instead of
//                 one idle-seconds window (a slow climb shows only over minutes)
//   --xvfb        run the window on an X server (Xvfb) as scripts/run.sh does without a
//                 display, instead of the offscreen platform
//   --idle-only   skip the connect rounds

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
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

// An X server of our own (Xvfb), so the window draws as it does on a screen: the same
// screen size scripts/run.sh gives xvfb-run. Ends with this object.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Empty when the server did not start.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// CPU of each process over one stretch, percent of one core; negative when unknown.
struct Load {
  double console = -1, simulator = -1, xserver = -1;
};

// Connects a console to a simulated LXTR700 through the test hook, then measures
// `stretches` stretches of `seconds` each and hands each one's load to `row`.
// False when the console did not come up or connect.
bool idleLoad(double seconds, int stretches, bool xvfb, const std::function<void(int, const Load&)>& row) {
  sim::SimProcess sim(kSim, {"--profile", "lxtr700"});
  std::optional<Xvfb> server;
  std::map<std::string, std::string> env;
  if (xvfb) {
    server.emplace();
    if (server->display().empty()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return false;
    }
    env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server->display()}};
  }
  TempDir dir;
  GuiProcess gui(kGui, dir.path(), {"--test-hook"}, env);
  if (!gui.waitReady()) {
    std::fprintf(stderr, "no 'hook: ready':\n%s\n", gui.transcript().c_str());
    return false;
  }
  gui.command("select " + sim.port());
  const auto press = gui.command("connect");
  const auto s = gui.waitForState([](const auto& st) { return st["connection"] == "connected"; }, 90s);
  if (!press.ok || s["connection"] != "connected") {
    std::fprintf(stderr, "the console did not connect:\n%s\n", gui.transcript().c_str());
    return false;
  }
  const auto cpu = [&](pid_t pid) { return pid > 0 ? cpuSeconds(pid) : -1.0; };
  const pid_t xPid = server ? server->pid() : -1;
  auto start = std::chrono::steady_clock::now();
  double gui0 = cpu(gui.pid()), sim0 = cpu(sim.pid()), x0 = cpu(xPid);
  for (int i = 1; i <= stretches; ++i) {
    // Keeps reading the console's output meanwhile, so it never blocks on a full pipe.
    const auto until =
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    gui.waitExit(until - std::chrono::steady_clock::now());
    const double gui1 = cpu(gui.pid()), sim1 = cpu(sim.pid()), x1 = cpu(xPid);
    const auto now = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(now - start).count();
    if (gui0 < 0 || gui1 < 0) {
      std::fprintf(stderr, "the console ended:\n%s\n", gui.transcript().c_str());
      return false;
    }
    const auto percent = [wall](double a, double b) { return a < 0 || b < 0 ? -1 : 100.0 * (b - a) / wall; };
    row(i, {percent(gui0, gui1), percent(sim0, sim1), percent(x0, x1)});
    start = now;
    gui0 = gui1;
    sim0 = sim1;
    x0 = x1;
  }
  // Still connected at the end, or the figures measured something else.
  if (gui.state()["connection"] != "connected") {
    std::fprintf(stderr, "the console lost the connection:\n%s\n", gui.transcript().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  int minutes = 0;
  bool xvfb = false, idleOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--minutes" && i + 1 < argc) {
      minutes = std::atoi(argv[++i]);
      if (minutes < 1) {
        std::fprintf(stderr, "--minutes needs a whole number of minutes, 1 or more\n");
        return 2;
      }
    } else if (a == "--xvfb") {
      xvfb = true;
    } else if (a == "--idle-only") {
      idleOnly = true;
    } else if (!a.empty() && a[0] != '-') {
      positional.push_back(a);
    } else {
      std::fprintf(stderr,
                   "usage: lorvex_bench_connect [rounds-per-rate] [idle-seconds] [--minutes N] [--xvfb] "
                   "[--idle-only]\n");
      return 2;
    }
  }
  const int rounds = positional.size() > 0 ? std::max(1, std::atoi(positional[0].c_str())) : 3;
  const double idleSeconds = positional.size() > 1 ? std::max(1.0, std::atof(positional[1].c_str())) : 20.0;

  if (!idleOnly) {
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
        std::printf("%8d  %8.2f  %8.2f  %8.2f  %d\n", baud, times.front(), times[times.size() / 2], times.back(),
                    failed);
      }
      std::fflush(stdout);
    }
    std::printf("\n");
  }

  const char* platform = xvfb ? "Xvfb" : "offscreen";
  if (minutes == 0) {
    std::printf("CPU while connected and idle, %.0f s, %s, percent of one core\n", idleSeconds, platform);
    std::printf("%12s  %8s\n", "process", "cpu %");
    Load load;
    const bool ok = idleLoad(idleSeconds, 1, xvfb, [&load](int, const Load& l) { load = l; });
    if (!ok || load.console < 0) {
      std::printf("%12s  %8s\n", "lorvex-gui", "-");
      return 1;
    }
    std::printf("%12s  %8.1f\n", "lorvex-gui", load.console);
    if (load.simulator >= 0) std::printf("%12s  %8.1f\n", "lorvex-sim", load.simulator);
    if (load.xserver >= 0) std::printf("%12s  %8.1f\n", "Xvfb", load.xserver);
    return 0;
  }

  std::printf("CPU while connected and idle, per minute over %d minutes, %s, percent of one core\n", minutes, platform);
  std::printf("%6s  %10s  %10s%s\n", "minute", "lorvex-gui", "lorvex-sim", xvfb ? "        Xvfb" : "");
  std::fflush(stdout);
  std::vector<double> console;
  const bool ok = idleLoad(60.0, minutes, xvfb, [&](int minute, const Load& l) {
    console.push_back(l.console);
    std::printf("%6d  %10.2f  %10.2f", minute, l.console, l.simulator);
    if (xvfb) std::printf("  %10.2f", l.xserver);
    std::printf("\n");
    std::fflush(stdout);
  });
  if (!console.empty()) {
    double sum = 0;
    for (const double c : console) sum += c;
    const auto [lo, hi] = std::minmax_element(console.begin(), console.end());
    std::printf("lorvex-gui: mean %.2f  min %.2f  max %.2f  (first minute %.2f, last %.2f)\n", sum / console.size(),
                *lo, *hi, console.front(), console.back());
  }
  return ok ? 0 : 1;
}
