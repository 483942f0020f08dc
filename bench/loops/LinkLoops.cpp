/*
 * Drives reads of REG_Oop through either a bare link or the full ITLA stack and measures what they
 * cost. The two transaction classes offer the same open, once and writerThread, so the templates
 * timed and counted can run either, opening the port and warming up first. timed reads wall and
 * CPU clocks, counted only reports how many reads succeeded, and the pyserial variant hands the
 * loop to a script and parses its three figures.
 */
#include "LinkLoops.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLAConstants.h"
#include "link/SerialPort.h"
#include "state/ParameterKeys.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"
#include "support/ProcStat.h"
#include "support/RawLink.h"
#include "support/ThreadClock.h"

namespace lorvex::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The clock is read once per this many transactions, so that reading it costs the
// loops next to nothing.
constexpr long kClockEvery = 32;

// The empty writer name tells timed that there is no writer thread to measure. A transaction
// succeeds with any status that is not negative.
class BareTransactions {
 public:
  bool open(const std::string& port, int baud) { return link_.open(port, baud); }
  bool once() { return link_.exchange(REG_Oop, 0, false) >= 0; }
  std::string writerThread() const { return {}; }

 private:
  RawLink link_;
};

// ITLA with its ticket queue, packet ring and parameter store; the COMS file written
// when `coms`.
class ItlaTransactions {
 public:
  explicit ItlaTransactions(bool coms)
      : dir_(std::filesystem::temp_directory_path() / ("lorvex-bench-" + std::to_string(getpid()))),
        context_(parameters_) {
    parameters_.Add_Parameter(keys::Serial, "BENCH");
    parameters_.Add_Parameter(keys::TimeStamp, "0");
    std::filesystem::create_directories(dir_);
    log_ = std::make_unique<CommunicationLog>(context_, dir_);
    if (coms) log_->AllowLog();
    comms_ = std::make_unique<ITLAComms>(*log_, context_);
  }
  // The port closes first; comms_ was built on log_ and so goes before it, and log_ goes before
  // the folder it was given. The error code keeps remove_all from throwing out of the destructor
  // on a filesystem error.
  ~ItlaTransactions() {
    if (port_) port_->close();
    comms_.reset();
    log_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ItlaTransactions(const ItlaTransactions&) = delete;
  ItlaTransactions& operator=(const ItlaTransactions&) = delete;

  bool open(const std::string& port, int baud) {
    port_ = openSerialPort(port, baud, 0.25).port;
    return port_ != nullptr;
  }
  bool once() { return comms_->ITLA(*port_, REG_Oop, 0, 0) != kNoAnswer; }
  std::string writerThread() const { return log_->writerThread(); }

 private:
  std::filesystem::path dir_;
  // Declared ahead of context_, which the constructor builds from it: members are initialised in
  // declaration order.
  Parameters parameters_;
  ParameterLinkContext context_;
  std::unique_ptr<CommunicationLog> log_;
  std::unique_ptr<ITLAComms> comms_;
  std::unique_ptr<SerialPort> port_;
};

template <class T>
bool warmUp(T& t) {
  for (long i = 0; i < kWarmup; ++i)
    if (!t.once()) return false;
  return true;
}

// A failed open, warm-up or transaction returns with ok still false, so a run cut short gives no
// figures.
template <class T>
LoopFigures timed(T& t, const std::string& port, int baud, double seconds) {
  LoopFigures f;
  if (!t.open(port, baud) || !warmUp(t)) return f;
  const std::string writer = t.writerThread();
  const auto writerCpu = [&writer]() -> std::optional<double> {
    if (writer.empty()) return std::nullopt;
    return namedThreadCpuSeconds(writer);
  };
  // The writer's CPU is looked up outside the two readings of this thread's own CPU, so the lookup
  // is not charged to the loop.
  const std::optional<double> writer0 = writerCpu();
  const double cpu0 = threadCpuSeconds();
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long count = 0;
  auto now = start;
  while (now < end) {
    // The end is checked only between batches, so a run can pass it by up to 32 transactions; now
    // is read after the batch, so count and wall time cover the same work.
    for (long i = 0; i < kClockEvery; ++i)
      if (!t.once()) return f;
    count += kClockEvery;
    now = Clock::now();
  }
  f.cpuSeconds = threadCpuSeconds() - cpu0;
  f.wallSeconds = std::chrono::duration<double>(now - start).count();
  const std::optional<double> writer1 = writerCpu();
  if (writer0 && writer1) f.writerCpuSeconds = *writer1 - *writer0;
  f.transactions = count;
  f.ok = true;
  return f;
}

// Kept out of line and named, so that callgrind's --toggle-collect finds it.
template <class T>
[[gnu::noinline]] long countedTransactions(T& t, long n) {
  // The test on done comes first, so no transaction beyond n is sent, and a failed one ends the
  // loop uncounted.
  long done = 0;
  while (done < n && t.once()) ++done;
  return done;
}

template <class T>
long counted(T& t, const std::string& port, int baud, long n) {
  if (!t.open(port, baud) || !warmUp(t)) return 0;
  return countedTransactions(t, n);
}

}  // namespace

const char* loopName(Loop loop) {
  switch (loop) {
    case Loop::Bare:
      return "bare";
    case Loop::ItlaComs:
      return "itla";
    case Loop::ItlaQuiet:
      return "itla-quiet";
  }
  return "";
}

std::optional<Loop> loopNamed(const std::string& name) {
  for (Loop l : {Loop::Bare, Loop::ItlaComs, Loop::ItlaQuiet})
    if (name == loopName(l)) return l;
  return std::nullopt;
}

LoopFigures timedLoop(Loop loop, const std::string& port, int baud, double seconds) {
  if (loop == Loop::Bare) {
    BareTransactions t;
    return timed(t, port, baud, seconds);
  }
  ItlaTransactions t(loop == Loop::ItlaComs);
  return timed(t, port, baud, seconds);
}

long countedLoop(Loop loop, const std::string& port, int baud, long n) {
  if (loop == Loop::Bare) {
    BareTransactions t;
    return counted(t, port, baud, n);
  }
  ItlaTransactions t(loop == Loop::ItlaComs);
  return counted(t, port, baud, n);
}

LoopFigures pyserialLoop(const std::string& port, int baud, double seconds) {
  const std::string cmd = "/usr/bin/python3 " LORVEX_BENCH_DIR "/pyserial_loop.py " + port + " " +
                          std::to_string(baud) + " " + std::to_string(seconds) + " " + std::to_string(kWarmup);
  LoopFigures f;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return f;
  long count = 0;
  double wall = 0, cpu = 0;
  // A zero count or wall time is refused because LoopFigures divides by both; output without three
  // numbers also leaves ok false.
  if (std::fscanf(p, "%ld %lf %lf", &count, &wall, &cpu) == 3 && count > 0 && wall > 0) {
    f.transactions = count;
    f.wallSeconds = wall;
    f.cpuSeconds = cpu;
    f.ok = true;
  }
  pclose(p);
  return f;
}

}  // namespace lorvex::bench
