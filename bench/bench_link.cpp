// The register layer's cost per transaction, against the simulator over a
// pseudo-terminal, beside two references in the same run: a bare termios loop with
// the same byte pattern (no queue, ring, log or store: the floor) and a pyserial loop.
// The cost is the CPU time of the thread that runs the loop, and (when valgrind is on
// PATH) the instructions callgrind counts; wall-clock rates are shown beside them, but
// the pty's wake-ups dominate those. Then the time to open a link by discovery.
//
// Run: build/bench/lorvex_bench [seconds-per-loop (default 1)] [--rounds N (default 10)]
//                               [--callgrind-transactions N (default 2000)] [--cpus L,S | --no-pin]
//   --cpus L,S  the loops (and the pyserial script) on CPU L, the simulator on CPU S
//               (default: the two highest allowed); --no-pin leaves them free
//      build/bench/lorvex_bench --callgrind bare|itla|itla-quiet N
//   the second form is the callgrind driver: N transactions of one loop after the
//   warm-up, inside the function the callgrind run collects in (the first form runs it).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "loops/Callgrind.h"
#include "loops/LinkLoops.h"
#include "loops/Opening.h"
#include "support/Pinning.h"
#include "support/Summary.h"

using namespace lorvex::bench;

namespace {

constexpr int kBaud = 115200;
const std::vector<std::string> kSimInstant = {"--baud", std::to_string(kBaud), "--steady"};

// Where the loops and the simulator run; -1: wherever the system puts them.
struct Placement {
  int loopCpu = -1, simCpu = -1;
  std::vector<int> allowed;  // the CPUs the benchmark was given, for the callgrind runs
  bool pinned() const { return loopCpu >= 0; }
};

struct Row {
  const char* name;
  std::vector<LoopFigures> rounds;
};

std::vector<double> each(const std::vector<LoopFigures>& rounds, const std::function<double(const LoopFigures&)>& f) {
  std::vector<double> out;
  for (const auto& r : rounds) out.push_back(f(r));
  return out;
}

using Figure = std::function<double(const LoopFigures&)>;

// The rounds' ratios of `top` to `bottom`, each round against its own bottom figure.
Summary ratios(const std::vector<LoopFigures>& top, const std::vector<LoopFigures>& bottom, const Figure& ft,
               const Figure& fb) {
  std::vector<double> r;
  for (std::size_t i = 0; i < top.size() && i < bottom.size(); ++i) r.push_back(ft(top[i]) / fb(bottom[i]));
  return summarize(r);
}

void figureLine(const char* name, const Summary& s, const char* format, const char* note = "") {
  std::printf("  %-18s", name);
  for (const double v : {s.min, s.median, s.max}) std::printf(format, v);
  std::printf("  %s\n", note);
}

bool run(bool paced, double seconds, int rounds, const Placement& place) {
  std::vector<std::string> args = kSimInstant;
  if (paced) args.push_back("--pace");
  // The simulator takes the CPU this thread has when it starts.
  if (place.pinned()) pinToCpu(place.simCpu);
  sim::SimProcess sim(LORVEX_SIM_EXE, args);
  if (place.pinned()) pinToCpu(place.loopCpu);
  Row bare{"bare C++ loop", {}}, coms{"ITLA, COMS on", {}}, quiet{"ITLA, COMS off", {}}, py{"pyserial loop", {}};
  // Interleaved, so that a burst of other load hits every loop alike.
  for (int round = 0; round < rounds; ++round) {
    bare.rounds.push_back(timedLoop(Loop::Bare, sim.port(), kBaud, seconds));
    coms.rounds.push_back(timedLoop(Loop::ItlaComs, sim.port(), kBaud, seconds));
    quiet.rounds.push_back(timedLoop(Loop::ItlaQuiet, sim.port(), kBaud, seconds));
    py.rounds.push_back(pyserialLoop(sim.port(), kBaud, seconds));
  }
  for (const Row* row : {&bare, &coms, &quiet, &py}) {
    for (const auto& r : row->rounds) {
      if (!r.ok) {
        std::printf("  %s: no answer from the simulator\n", row->name);
        return false;
      }
    }
  }
  for (const auto& r : coms.rounds) {
    if (!r.writerMicros()) {
      std::printf("  ITLA, COMS on: the COMS writer's thread was not found\n");
      return false;
    }
  }
  const Figure cpu = [](const LoopFigures& f) { return f.cpuMicros(); };
  const Figure wall = [](const LoopFigures& f) { return f.wallMicros(); };
  const Figure writer = [](const LoopFigures& f) { return f.writerMicros().value_or(0); };
  const Figure withWriter = [](const LoopFigures& f) { return f.cpuMicros() + f.writerMicros().value_or(0); };

  std::printf("\n%s simulator, %d baud; %d rounds of %.1f s, interleaved\n",
              paced ? "paced (bytes at the line rate)" : "instant", kBaud, rounds, seconds);
  std::printf("  %-18s%8s%8s%8s\n", "us/transaction", "least", "median", "most");
  std::printf("  CPU of the thread that runs the loop\n");
  for (const Row* row : {&bare, &coms, &quiet, &py}) figureLine(row->name, summarize(each(row->rounds, cpu)), "%8.2f");
  figureLine("COMS writer", summarize(each(coms.rounds, writer)), "%8.2f", "its own thread, beside ITLA, COMS on");
  std::printf("  wall clock\n");
  for (const Row* row : {&bare, &coms, &quiet, &py}) figureLine(row->name, summarize(each(row->rounds, wall)), "%8.1f");

  // Other load only ever adds to a thread's CPU time: the least figures are the least
  // disturbed, and their ratio is the headline. Each round's own ratio shows the spread.
  const Summary bareCpu = summarize(each(bare.rounds, cpu));
  std::printf("  ratios: of the least figures; [median, min-max of each round against its own bare loop]\n");
  const auto ratioLine = [](const char* what, double least, const Summary& r, const std::string& note) {
    std::printf("    %-34s %6.3f  [%5.3f, %5.3f-%5.3f]  %s\n", what, least, r.median, r.min, r.max, note.c_str());
  };
  const auto least = [](const Row& row, const Figure& f) { return summarize(each(row.rounds, f)).min; };
  // Paced, a reply's bytes come one by one, and how many wake-ups the loop needs for
  // them depends on timing: its CPU figures are shown, but the ratios come from the
  // instant simulator, where every loop waits once for a whole reply.
  if (paced) {
    std::printf("    (CPU ratios: see the instant simulator; here the wake-ups per reply depend on timing)\n");
  } else {
    char floorNote[96];
    std::snprintf(floorNote, sizeof floorNote, "floor 1.000: the bare loop, %.2f us", bareCpu.min);
    ratioLine("CPU, ITLA COMS on / bare", least(coms, cpu) / bareCpu.min, ratios(coms.rounds, bare.rounds, cpu, cpu),
              std::string(floorNote) + "; target <= 1.10");
    ratioLine("CPU, ITLA COMS on + writer / bare", least(coms, withWriter) / bareCpu.min,
              ratios(coms.rounds, bare.rounds, withWriter, cpu), "the writer's thread counted in");
    ratioLine("CPU, ITLA COMS off / bare", least(quiet, cpu) / bareCpu.min, ratios(quiet.rounds, bare.rounds, cpu, cpu),
              floorNote);
    ratioLine("CPU, ITLA COMS on / pyserial", least(coms, cpu) / least(py, cpu),
              ratios(coms.rounds, py.rounds, cpu, cpu), "below 1: cheaper than a lab script");
  }
  ratioLine("wall, ITLA COMS on / bare", least(coms, wall) / least(bare, wall),
            ratios(coms.rounds, bare.rounds, wall, wall), "the pty's wake-ups weigh in: no target");
  if (paced) {
    // 8 bytes (request and reply) of 10 bits each: what the paced simulator's line takes.
    const double wire = 8 * 10 * 1e6 / kBaud;
    const Figure onWire = [wire](const LoopFigures& f) { return f.wallMicros() / wire; };
    char note[96];
    std::snprintf(note, sizeof note, "floor 1.000: the wire, 8 bytes x 10 bits / %d = %.1f us", kBaud, wire);
    ratioLine("wall, ITLA COMS on / wire", least(coms, onWire), summarize(each(coms.rounds, onWire)), note);
  }
  return true;
}

void instructions(long n, const Placement& place) {
  std::printf("\ninstructions (callgrind), %ld transactions of each loop after the warm-up, instant simulator\n", n);
  const auto valgrind = findOnPath("valgrind");
  if (!valgrind) {
    std::printf("  valgrind is not on PATH: no counts\n");
    return;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Free, as the loops' pattern of system calls is steadiest with the simulator on
  // another CPU, and the instructions do not depend on which.
  if (place.pinned()) allowCpus(place.allowed);
  std::optional<double> ir[3];
  const Loop loops[] = {Loop::Bare, Loop::ItlaComs, Loop::ItlaQuiet};
  const char* names[] = {"bare C++ loop", "ITLA, COMS on", "ITLA, COMS off"};
  for (int i = 0; i < 3; ++i) {
    std::string error;
    ir[i] = instructionsPerTransaction(*valgrind, self, loops[i], n, error);
    if (!ir[i]) {
      std::printf("  %s\n", error.c_str());
      return;
    }
    std::printf("  %-16s %8.0f Ir/transaction\n", names[i], *ir[i]);
  }
  std::printf("  ITLA's own instructions beyond the bare loop: %.0f Ir (COMS on), %.0f Ir (COMS off)\n",
              *ir[1] - *ir[0], *ir[2] - *ir[0]);
  std::printf("  ratios (floor 1.000: the bare loop, %.0f Ir; the kernel's part of each system call is not counted)\n",
              *ir[0]);
  // No target here: with the kernel left out, the bare loop is little more than its
  // system calls' wrappers, so the ratio magnifies the layer; the target is the CPU's.
  std::printf("    %-38s %5.3f  no target: repeatable, it shows what the layer adds\n", "Ir, ITLA COMS on / bare",
              *ir[1] / *ir[0]);
  std::printf("    %-38s %5.3f\n", "Ir, ITLA COMS off / bare", *ir[2] / *ir[0]);
}

void openTimes() {
  std::printf("\nlink opening (requested rate 9600)\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int laserRate;  // 0: nothing answers
  } cases[] = {
      {"laser at 115200", {"--baud", "115200"}, 115200},
      {"nothing answering", {"--silent"}, 0},
  };
  for (const auto& c : cases) {
    bool opened = false;
    const double t = openSeconds(c.args, opened);
    const OpeningFloor floor = openingFloor(c.laserRate);
    std::printf("  %-18s %6.3f s  %-10s ratio %.3f to the floor %.2f s (%s); target <= 1.10\n", c.what, t,
                opened ? "opened" : "not opened", t / floor.seconds, floor.seconds, floor.how.c_str());
  }
}

int callgrindDriver(const std::string& loopText, long n) {
  const auto loop = loopNamed(loopText);
  if (!loop || n < 1) {
    std::fprintf(stderr, "usage: lorvex_bench --callgrind bare|itla|itla-quiet N\n");
    return 2;
  }
  // Each reply 1 ms late: long after the loop has come to wait for it, however slowly
  // it runs under valgrind, so every read goes the same way (nothing there, the poll
  // waits, the reply comes) and the count is the same from run to run.
  std::vector<std::string> args = kSimInstant;
  args.insert(args.end(), {"--slow-ms", "1"});
  sim::SimProcess sim(LORVEX_SIM_EXE, args);
  const long done = countedLoop(*loop, sim.port(), kBaud, n);
  std::printf("counted %ld\n", done);
  return done == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  int rounds = 10;
  long callgrindTransactions = 2000;
  Placement place;
  place.allowed = allowedCpus();
  if (!place.allowed.empty()) {
    place.loopCpu = place.allowed.back();
    place.simCpu = place.allowed.size() > 1 ? place.allowed[place.allowed.size() - 2] : place.loopCpu;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--callgrind" && i + 2 < argc) return callgrindDriver(argv[i + 1], std::atol(argv[i + 2]));
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--cpus" && i + 1 < argc && std::sscanf(argv[i + 1], "%d,%d", &place.loopCpu, &place.simCpu) == 2) {
      ++i;
    } else if (a == "--no-pin") {
      place.loopCpu = place.simCpu = -1;
    } else if (a == "--callgrind-transactions" && i + 1 < argc) {
      callgrindTransactions = std::max(1L, std::atol(argv[++i]));
    } else if (!a.empty() && a[0] != '-') {
      seconds = std::max(0.1, std::atof(a.c_str()));
    } else {
      std::fprintf(stderr,
                   "usage: lorvex_bench [seconds-per-loop] [--rounds N] [--callgrind-transactions N] "
                   "[--cpus L,S | --no-pin]\n"
                   "       lorvex_bench --callgrind bare|itla|itla-quiet N\n");
      return 2;
    }
  }
  if (place.pinned() && (!pinToCpu(place.simCpu) || !pinToCpu(place.loopCpu))) {
    std::fprintf(stderr, "cannot keep the benchmark on CPUs %d and %d\n", place.loopCpu, place.simCpu);
    return 2;
  }
  std::printf("register transactions (read 0x42), %.1f s per loop after %ld warm-up transactions each\n", seconds,
              kWarmup);
  if (place.pinned()) {
    std::printf("loops and pyserial script on CPU %d, simulator on CPU %d\n", place.loopCpu, place.simCpu);
  } else {
    std::printf("not pinned: loops and simulator on any CPU\n");
  }
  bool ok = run(false, seconds, rounds, place);
  ok = run(true, seconds, rounds, place) && ok;
  instructions(callgrindTransactions, place);
  openTimes();
  return ok ? 0 : 1;
}
