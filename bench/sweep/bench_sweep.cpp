// A 50-step fine-tune sweep with a dwell of 0 against lorvex-sim pacing the wire at 9600
// baud and holding its pending flags 200 ms after each set (--settle-ms 200): the sweep
// engine as lorvexctl wires it (router, ticket queue, packet ring, store), the whole
// `lorvexctl sweep` command, and the same sweep as a lab's shell loop of `lorvexctl
// write` with a sleep of the settle time and a `lorvexctl read` of the power per step.
// The floor: each step's settle time, plus the wire time of the exchanges a step cannot
// do without (the write, the NOP read that finds the flags down, the power reading).
// Run: build-rel/bench/lorvex_bench_sweep [steps (50)] [settle-ms (200)]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "session/CoreContext.h"
#include "session/SweepEngine.h"
#include "state/ParameterKeys.h"
#include "state/WorkerGroup.h"

using namespace lorvex;
using Clock = std::chrono::steady_clock;
namespace sweep = lorvex::session::sweep;

namespace {

constexpr int kBaud = 9600;
// 8 bytes (request and reply) of 10 bits each: one exchange on the paced wire.
constexpr double kExchangeSeconds = 8 * 10.0 / kBaud;
// A step's exchanges that no sweep can leave out: the write of 0x62, one NOP read that
// finds the flags down, the reading of 0x42.
constexpr int kExchangesPerStep = 3;
// The FTF steps: from -1 GHz by 0.04 GHz, within the simulator's +-6 GHz.
constexpr double kFirstGHz = -1.0, kStepGHz = 0.04;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

double lastGHz(int steps) { return kFirstGHz + kStepGHz * (steps - 1); }

// The engine in this process, over the console's own router.
double engineSweep(const std::string& port, int steps, int* done) {
  const auto dir = std::filesystem::temp_directory_path() / "lorvex-bench-sweep";
  std::filesystem::create_directories(dir);
  session::CoreContext core(dir);
  if (!core.router.openFixed(port, kBaud)) {
    std::fprintf(stderr, "no laser answered on %s\n", port.c_str());
    return 0;
  }
  core.identification.GetDeviceData();
  core.parameters.Add_Parameter(keys::Connected, true);
  WorkerGroup workers(core.threads);
  sweep::Engine engine(sweep::routerTransactions(core.router, "sweep"), core.parameters, core.measurements, workers,
                       {.step = [done](const sweep::Step& s) { *done += s.outcome == sweep::Outcome::Done; }});
  const sweep::Plan plan{.mode = sweep::Mode::FineTune,
                         .values = sweep::stepValues(sweep::Mode::FineTune, kFirstGHz, lastGHz(steps), kStepGHz).values,
                         .readings = {"power"}};
  const auto start = Clock::now();
  const sweep::Result result = engine.run(plan);
  const double seconds = since(start);
  core.router.ITLADisconnect();
  if (result.end != sweep::End::Completed)
    std::fprintf(stderr, "the sweep did not complete: %s\n", result.message.c_str());
  return seconds;
}

double timed(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = since(start);
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 50;
  const int settleMs = argc > 2 ? std::atoi(argv[2]) : 200;
  if (steps < 1 || settleMs < 0) {
    std::fprintf(stderr, "usage: lorvex_bench_sweep [steps (50)] [settle-ms (200)]\n");
    return 2;
  }
  sim::SimProcess laser(LORVEX_SIM_EXE, {"--pace", "--steady", "--settle-ms", std::to_string(settleMs)});
  // The fine tune steps with the output on: on at once, without its own settle.
  laser.command("pending-ms 0");
  laser.command("set 0x32 8");
  const std::string ctl = std::string(LORVEX_CTL_EXE) + " --port " + laser.port();
  const double settle = settleMs / 1000.0;

  const double floor = steps * (settle + kExchangesPerStep * kExchangeSeconds);
  std::printf("%d FTF steps from %s GHz by %s GHz, dwell 0, settle %d ms, %d baud paced\n", steps,
              fixed(kFirstGHz, 2).c_str(), fixed(kStepGHz, 2).c_str(), settleMs, kBaud);
  std::printf("floor: %d x (%s s settle + %d exchanges x 8 bytes x 10 bits / %d baud = %s s) = %s s\n\n", steps,
              fixed(settle, 3).c_str(), kExchangesPerStep, kBaud,
              fixed(kExchangesPerStep * kExchangeSeconds, 4).c_str(), fixed(floor, 3).c_str());

  int done = 0;
  const double engine = engineSweep(laser.port(), steps, &done);
  std::printf("sweep engine (run(), its start check included): %s s, %d of %d steps done\n", fixed(engine, 3).c_str(),
              done, steps);
  std::printf("  sweep / floor: %s (target <= 1.10)\n", fixed(engine / floor, 3).c_str());

  const auto out = std::filesystem::temp_directory_path() / "lorvex-bench-sweep" / "sweep.csv";
  const double command =
      timed(ctl + " sweep --mode ftf --start " + fixed(kFirstGHz, 2) + " --stop " + fixed(lastGHz(steps), 2) +
            " --step " + fixed(kStepGHz, 2) + " --read power --out " + out.string() + " 2> /dev/null");
  std::printf("lorvexctl sweep, the whole command (rate discovery and identification included): %s s\n",
              fixed(command, 3).c_str());

  std::string loop = "for v in";
  for (int i = 0; i < steps; ++i)
    loop += " " + std::to_string(static_cast<int>(std::lround((kFirstGHz + kStepGHz * i) * 1000)));
  loop += "; do " + ctl + " write 0x62 $v > /dev/null && sleep " + fixed(settle, 3) + " && " + ctl +
          " read 0x42 > /dev/null || exit 1; done";
  const double shell = timed("sh -c '" + loop + "'");
  std::printf("shell loop of lorvexctl write, sleep %s, lorvexctl read: %s s\n", fixed(settle, 3).c_str(),
              fixed(shell, 3).c_str());
  std::printf("  shell loop / floor: %s; shell loop / sweep engine: %s\n", fixed(shell / floor, 3).c_str(),
              fixed(shell / engine, 3).c_str());
  return done == steps ? 0 : 1;
}
