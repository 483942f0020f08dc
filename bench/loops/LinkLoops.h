#pragma once
// The register loops the link benchmark compares, each against a simulator's port:
// the bare termios loop (the floor), ITLA with the COMS file written or not, and the
// pyserial script. Every loop runs the same warm-up before any clock is read.

#include <optional>
#include <string>

namespace lorvex::bench {

// Transactions before the clocks start, for every loop alike: the port's first
// exchanges, the COMS file's creation and its writer's start stay out of the figures.
inline constexpr long kWarmup = 200;

struct LoopFigures {
  bool ok = false;
  long transactions = 0;
  double wallSeconds = 0;
  double cpuSeconds = 0;                   // of the thread that runs the loop
  std::optional<double> writerCpuSeconds;  // of the COMS file's writer thread, when there is one

  double perSecond() const { return transactions / wallSeconds; }
  double wallMicros() const { return 1e6 * wallSeconds / transactions; }
  double cpuMicros() const { return 1e6 * cpuSeconds / transactions; }
  std::optional<double> writerMicros() const {
    if (!writerCpuSeconds) return std::nullopt;
    return 1e6 * *writerCpuSeconds / transactions;
  }
};

enum class Loop { Bare, ItlaComs, ItlaQuiet };
// "bare", "itla", "itla-quiet": the names the callgrind driver takes.
const char* loopName(Loop loop);
std::optional<Loop> loopNamed(const std::string& name);

// Register reads of 0x42 for `seconds` after the warm-up.
LoopFigures timedLoop(Loop loop, const std::string& port, int baud, double seconds);
// The same through pyserial_loop.py; its CPU is the script's thread's (time.thread_time).
LoopFigures pyserialLoop(const std::string& port, int baud, double seconds);
// `n` reads after the warm-up, all inside countedTransactions, the one function a
// callgrind run collects in; the number done (short of `n` when the link failed).
long countedLoop(Loop loop, const std::string& port, int baud, long n);

}  // namespace lorvex::bench
