/*
 * Runs the console against a simulator, connects it through the test hook and then measures it
 * minute by minute. Each pass takes CPU readings at both ends of the minute, turns their
 * difference into percent of a core, asks the hook for the graph's point count and hands the
 * result to the row callback. The passes go on until enough minutes have started with the graph
 * already full.
 */
#include "IdleLoad.h"

#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "GuiProcess.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "Xvfb.h"
#include "support/ProcStat.h"

namespace lorvex::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kGui = LORVEX_GUI_EXE;
const std::string kSim = LORVEX_SIM_EXE;

// Gives -1 for unknown, also for a pid that is not positive, as the X server's is when none was
// started.
double cpuOf(pid_t pid) { return pid > 0 ? processCpuSeconds(pid).value_or(-1) : -1; }

}  // namespace

bool idleLoad(const IdleOptions& options, const std::function<void(const std::string&)>& note,
              const std::function<void(const IdleMinute&)>& row) {
  sim::SimProcess sim(kSim, {"--profile", "lxtr700"});
  std::optional<Xvfb> server;
  std::map<std::string, std::string> env;
  if (options.xvfb) {
    server.emplace();
    if (server->display().empty()) {
      note("Xvfb did not start");
      return false;
    }
    env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server->display()}};
  }
  testing::TempDir dir;
  // Declared after the simulator, X server and folder, so it is destroyed first and the window
  // closes while they still exist.
  testing::GuiProcess gui(kGui, dir.path(), {"--test-hook"}, env);
  if (!gui.waitReady()) {
    note("no 'hook: ready':\n" + gui.transcript());
    return false;
  }
  gui.command("select " + sim.port());
  const auto press = gui.command("connect");
  const auto s = gui.waitForState([](const auto& st) { return st["connection"] == "connected"; }, 90s);
  if (!press.ok || s["connection"] != "connected") {
    note("the console did not connect:\n" + gui.transcript());
    return false;
  }
  note("connected");
  const pid_t xPid = server ? server->pid() : -1;
  auto start = Clock::now();
  double gui0 = cpuOf(gui.pid()), sim0 = cpuOf(sim.pid()), x0 = cpuOf(xPid);
  long before = 0;
  bool full = false;
  int fullMinutes = 0;
  // Only full minutes count towards the end: with 3 asked for and the graph full at the end of
  // minute 10, minutes 11 to 13 count.
  for (int i = 1; fullMinutes < options.minutes; ++i) {
    if (!full && i > options.fillLimitMinutes) {
      note("the graph did not fill within " + std::to_string(options.fillLimitMinutes) + " minutes");
      return false;
    }
    // Reads the console's output meanwhile, so it never blocks on a full pipe.
    gui.waitExit(start + 60s - Clock::now());
    const double gui1 = cpuOf(gui.pid()), sim1 = cpuOf(sim.pid()), x1 = cpuOf(xPid);
    const auto now = Clock::now();
    const double wall = std::chrono::duration<double>(now - start).count();
    if (gui0 < 0 || gui1 < 0) {
      note("the console ended:\n" + gui.transcript());
      return false;
    }
    // Divides by the measured time, as a minute may run over 60 s; one unknown reading makes the
    // figure -1.
    const auto percent = [wall](double a, double b) { return a < 0 || b < 0 ? -1 : 100.0 * (b - a) / wall; };
    IdleMinute m;
    m.minute = i;
    m.console = percent(gui0, gui1);
    m.simulator = percent(sim0, sim1);
    m.xserver = percent(x0, x1);
    m.consoleMb = residentMegabytes(gui.pid()).value_or(-1);
    // Asked after the CPU reading, so that the question stays out of the minute.
    const testing::HookState st = gui.state();
    if (st["connection"] != "connected") {
      note("the console lost the connection:\n" + gui.transcript());
      return false;
    }
    m.graphPoints = st.number("graph-points");
    // A minute that ends below the one before saw the store halve: it had filled.
    const bool fillsNow = !full && (m.graphPoints >= options.fullPoints || m.graphPoints < before);
    // The minute in which the graph fills is still reported as filling, since full is set only
    // after its row. A drop from 940 points to 510 counts as filled too, though neither reaches
    // 950.
    m.full = full;
    if (full) ++fullMinutes;
    row(m);
    if (fillsNow) {
      full = true;
      note("graph full at the end of minute " + std::to_string(i) + ": the minutes from here on count");
    }
    before = m.graphPoints;
    // The clock and the readings start afresh here, which keeps the hook's question and the
    // callbacks out of the next minute as well.
    start = Clock::now();
    gui0 = cpuOf(gui.pid());
    sim0 = cpuOf(sim.pid());
    x0 = cpuOf(xPid);
  }
  return true;
}

}  // namespace lorvex::bench
