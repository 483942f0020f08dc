#include "CtlSweep.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CtlCsvStdout.h"
#include "CtlSession.h"
#include "CtlSupport.h"
#include "session/FirmwareUpgrade.h"
#include "session/SilkJumpLogic.h"
#include "session/SweepCsv.h"
#include "session/SweepEngine.h"
#include "state/ParameterKeys.h"
#include "state/ShutdownEnding.h"
#include "state/SilkJump.h"
#include "state/WorkerGroup.h"

namespace lorvex::ctl {

namespace {

namespace sweep = session::sweep;

// Turns Ctrl-C into the engine's stop while the sweep runs.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(sweep::Engine& engine) : engine_(engine), thread_([this] { run(); }) {}
  ~StopOnInterrupt() {
    done_ = true;
    thread_.join();
  }
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  void run() {
    while (!done_) {
      if (interrupts_.count() > 0 && !engine_.stopRequested()) {
        std::fprintf(stderr, "\nlorvexctl: stopping after the step in flight\n");
        engine_.stop();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  sweep::Engine& engine_;
  InterruptCount interrupts_;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: it starts once the rest is there
};

// Where the rows go: the file named, or stdout holding the table alone.
class Table {
 public:
  // False, said why, when the file cannot be created.
  bool open(const std::string& path) {
    if (path.empty()) {
      stdout_.emplace();
      return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) std::fprintf(stderr, "lorvexctl: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return file_ != nullptr;
  }
  ~Table() { close(); }
  void close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  bool write(const std::string& text) {
    if (stdout_) return stdout_->write(text);
    const bool whole = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    return std::fflush(file_) == 0 && whole;
  }

 private:
  std::optional<CsvStdout> stdout_;
  std::FILE* file_ = nullptr;
};

std::optional<sweep::Values> valuesOf(const SweepOptions& o, sweep::Mode mode) {
  if (!o.values.empty()) return sweep::listValues(mode, o.values);
  if (o.start && o.stop && o.step) return sweep::stepValues(mode, *o.start, *o.stop, *o.step);
  return std::nullopt;
}

// The progress line: rewritten in place on a terminal, a line per step into a log.
void printProgress(sweep::Mode mode, const sweep::Step& step, const sweep::Progress& p, double seconds, bool terminal) {
  const std::string unit = sweep::info(mode).unit;
  std::string line = "step " + std::to_string(p.done) + " of " + std::to_string(p.total) + ": " +
                     sweep::info(mode).name + " " + session::csv::number(step.value) +
                     (unit.empty() ? "" : " " + unit) + " " + std::string(sweep::outcomeName(step.outcome));
  if (const std::string left = session::timeLeftText(static_cast<double>(p.done) / p.total, seconds); !left.empty())
    line += ", " + left;
  if (terminal) std::fprintf(stderr, "\r%-60s", line.c_str());
  else std::fprintf(stderr, "%s\n", line.c_str());
  // Why a step did not go as planned stays on its own line.
  if (step.outcome != sweep::Outcome::Done)
    std::fprintf(stderr, "%sstep %d: %s\n", terminal ? "\n" : "", step.index + 1, step.reason.c_str());
  std::fflush(stderr);
}

}  // namespace

int sweepCommand(const SweepOptions& o) {
  const std::optional<sweep::Mode> mode = sweep::modeNamed(o.mode);
  if (!mode) {
    std::fprintf(stderr, "lorvexctl: --mode takes freq, channel, ftf, silk or power\n");
    return kExitUsage;
  }
  const std::optional<sweep::Values> values = valuesOf(o, *mode);
  if (!values || !values->problem.empty()) {
    std::fprintf(stderr, "lorvexctl: %s\n",
                 values ? values->problem.c_str() : "sweep takes --start, --stop and --step, or --values");
    return kExitUsage;
  }

  CtlSession s;
  if (!identifyRegisterDevice(s, o.port, o.chassis)) {
    s.router.ITLADisconnect();
    return kExitPort;
  }
  if (const int missed = s.identification.unanswered(); missed > 0) {
    std::fprintf(stderr, "lorvexctl: the device on %s stopped answering during identification (%d requests)\n",
                 o.port.c_str(), missed);
    s.router.ITLADisconnect();
    return kExitNoAnswer;
  }
  // The switch-on wait of freq and channel steps runs while the console is connected.
  s.parameters.Add_Parameter(keys::Connected, true);
  if (*mode == sweep::Mode::SilkJump && session::silkJumpTabShown(s.parameters)) {
    std::fprintf(stderr, "downloading the Silk Jump table\n");
    const SilkJumpResult table = SilkJumpDownload(s.router, s.parameters);
    std::fprintf(stderr, "%s\n", session::downloadEndText(table, std::nullopt).c_str());
  }

  sweep::Plan plan{.mode = *mode,
                   .values = values->values,
                   .dwell = std::chrono::milliseconds(std::llround(o.dwell * 1000)),
                   .twoWay = o.twoWay,
                   .cycles = o.cycles,
                   .readings = o.readings.empty() ? sweep::defaultReadings(s.parameters) : o.readings};
  if (const std::string why = sweep::checkPlan(plan, s.parameters); !why.empty()) {
    std::fprintf(stderr, "lorvexctl: %s\n", why.c_str());
    s.router.ITLADisconnect();
    return kExitSweepRefused;
  }

  Table table;
  if (!table.open(o.out)) {
    s.router.ITLADisconnect();
    return kExitUsage;
  }
  const bool terminal = stderrIsTerminal();
  std::fprintf(stderr, "sweeping %s %s on %s: %s\n", s.parameters.Get_Parameter(keys::DeviceType).toString().c_str(),
               s.parameters.Get_Parameter(keys::Serial).toString().c_str(), o.port.c_str(),
               sweep::describe(plan).c_str());

  WorkerGroup workers(s.threads, shutdownEnding(s.parameters));
  bool headerDone = false, writeFailed = false;
  // The settings at start, before the first step changes them.
  const std::string head = sweep::csvComments(plan, s.parameters, o.port, std::chrono::system_clock::now()) +
                           sweep::csvHeader(plan, s.parameters);
  const auto clock = std::chrono::steady_clock::now();
  std::unique_ptr<sweep::Engine> engine;
  const auto write = [&](const std::string& text) {
    if (writeFailed) return;
    if (table.write(text)) return;
    writeFailed = true;
    std::fprintf(stderr, "\nlorvexctl: cannot write %s: %s; stopping the sweep\n",
                 o.out.empty() ? "the table to stdout" : o.out.c_str(), std::strerror(errno));
    engine->stop();
  };
  sweep::Step last;
  engine = std::make_unique<sweep::Engine>(
      sweep::routerTransactions(s.router, "sweep"), s.parameters, s.measurements, workers,
      sweep::Engine::Hooks{.step =
                               [&](const sweep::Step& step) {
                                 if (!headerDone) {
                                   write(head);
                                   headerDone = true;
                                 }
                                 write(sweep::csvRow(step));
                                 last = step;
                               },
                           .progress =
                               [&](const sweep::Progress& p) {
                                 printProgress(
                                     plan.mode, last, p,
                                     std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count(),
                                     terminal);
                               }},
      sweep::Engine::Timing{.settleLimit = std::chrono::milliseconds(std::llround(o.settleLimit * 1000))});

  sweep::Result result;
  {
    StopOnInterrupt watcher(*engine);
    result = engine->run(plan);
  }
  s.router.ITLADisconnect();
  if (terminal && result.steps > 0) std::fputc('\n', stderr);
  std::fprintf(stderr, "%s%s\n", result.end == sweep::End::Refused ? "lorvexctl: " : "", result.message.c_str());
  if (!o.out.empty() && result.steps > 0) std::fprintf(stderr, "table: %s\n", o.out.c_str());
  if (result.end == sweep::End::Refused && !o.out.empty()) {
    // Nothing was swept: no empty file is left behind.
    table.close();
    std::error_code ec;
    std::filesystem::remove(o.out, ec);
  }

  if (writeFailed) return kExitSweepCsvFailed;
  switch (result.end) {
    case sweep::End::Completed:
      return kExitOk;
    case sweep::End::Stopped:
    case sweep::End::Ended:
      return kExitSweepStopped;
    case sweep::End::Lost:
      return kExitNoAnswer;
    case sweep::End::Refused:
      break;
  }
  return kExitSweepRefused;
}

}  // namespace lorvex::ctl
