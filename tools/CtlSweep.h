#pragma once
// lorvexctl's `sweep`: the sweep engine (session/SweepEngine.h) on the command line. The
// laser is identified, the plan checked against its limits, then each step's row goes
// out as it comes: CSV (session/SweepCsv.h) on stdout, which then holds the table alone,
// or in --out FILE. A progress line goes to stderr; Ctrl-C ends the sweep after the step
// in flight, and the table is whole up to there.

#include <optional>
#include <string>
#include <vector>

namespace lorvex::ctl {

struct SweepOptions {
  std::string port;
  bool chassis = false;
  std::string mode;  // freq, channel, ftf, silk, power
  // --start, --stop, --step, or --values.
  std::optional<double> start, stop, step;
  std::vector<double> values;
  double dwell = 0;  // seconds
  bool twoWay = false;
  int cycles = 1;
  std::vector<std::string> readings;  // channel keys; none: the laser's set without NOP
  std::string out;                    // empty: stdout
  double settleLimit = 4;             // seconds a step waits for the pending flags
};

// Exit codes of `sweep` beyond CtlSupport.h's (0 every step ran, refused or unsettled
// steps included; 1 port or no laser; 2 usage or a FILE that cannot be created; 3 no
// answer from the laser at 3 steps in a row).
inline constexpr int kExitSweepCsvFailed = 6;  // the CSV could not be written (the sweep stopped)
inline constexpr int kExitSweepStopped = 7;    // Ctrl-C, after the step in flight
inline constexpr int kExitSweepRefused = 9;    // the laser's limits or its state refuse the plan

// Runs the command; the exit code.
int sweepCommand(const SweepOptions& options);

}  // namespace lorvex::ctl
