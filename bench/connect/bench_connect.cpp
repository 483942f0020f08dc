// The console as the operator meets it: how long from pressing Connect until the
// window shows itself connected, and until its graph shows the first point, for a
// simulated LXTR700 (bytes paced at the line rate), with the press at varied moments
// after the window is up; and how much of a core and of memory the console takes
// while it sits connected and idle with its graph full.
//
// Run: build/bench/lorvex_bench_connect [options]
//   --presses N       presses per row (default 10)
//   --seed S          press moments drawn at random from [0.5, 2.5) s after the window
//                     is up, instead of 0.5, 0.7, ... 2.3 s
//   --update-delay S  how long the slow update server takes to answer (default 4)
//   --minutes N       idle minutes measured with the graph full (default 3), after
//                     the minutes it takes to fill (about ten)
//   --xvfb            the idle window on an X server (Xvfb) as scripts/run.sh runs it
//                     without a display, instead of the offscreen platform
//   --connect-only    skip the idle load;  --idle-only  skip the presses

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConnectPresses.h"
#include "IdleLoad.h"
#include "SimProcess.h"
#include "SlowUpdateServer.h"
#include "TempDir.h"
#include "support/Summary.h"

using namespace lorvex::bench;
using lorvex::testing::TempDir;

namespace {

const std::string kSim = LORVEX_SIM_EXE;

struct Series {
  std::string name;
  std::string target;  // the median the console aims at, for the report
  std::vector<double> connected, firstPoint;
  int failed = 0;
  void add(const PressTimes& t) {
    if (!t.ok) {
      ++failed;
      return;
    }
    connected.push_back(t.connected);
    firstPoint.push_back(t.firstPoint);
  }
};

std::vector<std::string> simArgs(int baud) {
  return {"--profile", "lxtr700", "--pace", "--baud", std::to_string(baud)};
}

void report(const char* what, const PressTimes& t) {
  if (t.ok) {
    std::printf("  %-40s connected %5.2f s  first graph point %5.2f s\n", what, t.connected, t.firstPoint);
  } else {
    std::printf("  %-40s failed\n", what);
    std::fprintf(stderr, "%s\n", t.failure.c_str());
  }
  std::fflush(stdout);
}

int presses(int count, std::optional<unsigned> seed, double updateDelay) {
  const std::vector<double> offsets = pressOffsets(count, seed);
  std::printf("Connect presses, simulated LXTR700, paced bytes, %d presses a row at (s after the window is up):\n ",
              count);
  for (const double o : offsets) std::printf(" %.2f", o);
  std::printf("%s\n", seed ? (" (seed " + std::to_string(*seed) + ")").c_str() : "");
  std::printf(
      "state asked every %.0f ms after the press: each figure is late by at most that and one hook round trip\n",
      kStatePollSeconds * 1e3);
  std::unique_ptr<SlowUpdateServer> slow;
  try {
    slow = std::make_unique<SlowUpdateServer>(updateDelay);
  } catch (const std::exception& e) {
    std::printf("no slow update server (%s): that row is left out\n", e.what());
  }
  char slowName[64];
  std::snprintf(slowName, sizeof slowName, "9600, update server answers after %.0f s", updateDelay);
  Series s9600{"9600", "median <= 2.0 s", {}, {}, 0};
  Series s115200{"115200, first time", "median <= 3.3 s", {}, {}, 0};
  Series again{"115200, again (same folder, port)", "median <= 1.2 s, rate remembered", {}, {}, 0};
  Series slowRow{slowName, "connected as without it", {}, {}, 0};

  // Press by press through the rows, so that a drift of the machine's load meets all alike.
  for (int i = 0; i < count; ++i) {
    const double at = offsets[static_cast<std::size_t>(i)];
    std::printf("press %d at %.2f s\n", i + 1, at);
    {
      sim::SimProcess sim(kSim, simArgs(9600));
      TempDir dir;
      const PressTimes t = pressConnect(sim.port(), dir.path(), at);
      report("9600", t);
      s9600.add(t);
    }
    {
      // The second window starts in the folder the first one left, on the same port.
      sim::SimProcess sim(kSim, simArgs(115200));
      TempDir dir;
      const PressTimes first = pressConnect(sim.port(), dir.path(), at);
      report("115200, first time", first);
      s115200.add(first);
      const PressTimes second = pressConnect(sim.port(), dir.path(), at);
      report("115200, again", second);
      again.add(second);
    }
    if (slow) {
      sim::SimProcess sim(kSim, simArgs(9600));
      TempDir dir;
      const PressTimes t = pressConnect(sim.port(), dir.path(), at, slow->environment());
      report(slowName, t);
      slowRow.add(t);
    }
  }

  std::printf(
      "\nConnect press to connected and to the first graph point, seconds: min / median / max (max - median)\n");
  std::printf("  %-40s %-28s %-28s %s\n", "row", "connected", "first graph point", "failed  target");
  for (const Series* s : {&s9600, &s115200, &again, &slowRow}) {
    if (s == &slowRow && !slow) continue;
    std::printf("  %-40s ", s->name.c_str());
    for (const auto* v : {&s->connected, &s->firstPoint}) {
      if (v->empty()) {
        std::printf("%-28s ", "-");
        continue;
      }
      const Summary m = summarize(*v);
      char cell[64];
      std::snprintf(cell, sizeof cell, "%.2f / %.2f / %.2f (%.2f)", m.min, m.median, m.max, m.max - m.median);
      std::printf("%-28s ", cell);
    }
    std::printf("%-7d %s; max within 0.3 s of it\n", s->failed, s->target.c_str());
  }
  const int failed = s9600.failed + s115200.failed + again.failed + slowRow.failed;
  return failed == 0 ? 0 : 1;
}

int idle(const IdleOptions& options) {
  std::printf("\nIdle while connected (simulated LXTR700, %s), one row a minute from the connection on;\n",
              options.xvfb ? "Xvfb" : "offscreen");
  std::printf("the graph is full from the first minute that ends with %d points or fewer than the one before,\n",
              options.fullPoints);
  std::printf("and the %d minutes after that count. CPU in percent of one core, the console's resident set at\n",
              options.minutes);
  std::printf("each minute's end.\n");
  std::fflush(stdout);
  std::vector<double> cpu, mb;
  bool header = false;
  const bool ok = idleLoad(
      options,
      [](const std::string& line) {
        std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
      },
      [&](const IdleMinute& m) {
        if (!header) {
          std::printf("  %6s  %10s  %10s%s  %8s  %12s\n", "minute", "lorvex-gui", "lorvex-sim",
                      options.xvfb ? "        Xvfb" : "", "RSS MB", "graph points");
          header = true;
        }
        std::printf("  %6d  %10.2f  %10.2f", m.minute, m.console, m.simulator);
        if (options.xvfb) std::printf("  %10.2f", m.xserver);
        std::printf("  %8.1f  %12ld  %s\n", m.consoleMb, m.graphPoints, m.full ? "full" : "filling");
        std::fflush(stdout);
        if (m.full) cpu.push_back(m.console);
        mb.push_back(m.consoleMb);
      });
  if (!cpu.empty()) {
    double sum = 0;
    for (const double c : cpu) sum += c;
    const Summary c = summarize(cpu);
    std::printf(
        "  lorvex-gui CPU, graph full: mean %.2f %%, min %.2f, max %.2f (first minute %.2f, last %.2f); "
        "target <= 0.5 %%\n",
        sum / static_cast<double>(cpu.size()), c.min, c.max, cpu.front(), cpu.back());
  }
  if (!mb.empty()) {
    const Summary r = summarize(mb);
    std::printf("  lorvex-gui RSS, every minute: first %.1f MB, last %.1f MB, min %.1f, max %.1f\n", mb.front(),
                mb.back(), r.min, r.max);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10;
  std::optional<unsigned> seed;
  double updateDelay = 4.0;
  IdleOptions idleOptions;
  bool connectOnly = false, idleOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--presses" && value) {
      count = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--seed" && value) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--update-delay" && value) {
      updateDelay = std::max(0.0, std::atof(argv[++i]));
    } else if (a == "--minutes" && value) {
      idleOptions.minutes = std::atoi(argv[++i]);
      if (idleOptions.minutes < 1) {
        std::fprintf(stderr, "--minutes needs a whole number of minutes, 1 or more\n");
        return 2;
      }
    } else if (a == "--xvfb") {
      idleOptions.xvfb = true;
    } else if (a == "--connect-only") {
      connectOnly = true;
    } else if (a == "--idle-only") {
      idleOnly = true;
    } else {
      std::fprintf(stderr,
                   "usage: lorvex_bench_connect [--presses N] [--seed S] [--update-delay S] [--minutes N] [--xvfb]\n"
                   "                            [--connect-only | --idle-only]\n");
      return 2;
    }
  }
  int rc = 0;
  if (!idleOnly) rc = presses(count, seed, updateDelay);
  if (!connectOnly) rc = idle(idleOptions) || rc;
  return rc;
}
