#pragma once
// The window's Sweep tab without a window: the plan from the tab's fields, the readings
// the plot may draw, the progress line, the plot's frame of one reading against the
// stepped value, the sweep's CSV so far, and SweepRun, which runs one sweep at a time on
// the caller's thread and reports each change in one shape, SweepReport.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/GraphLogic.h"
#include "session/ReportSink.h"
#include "session/SweepEngine.h"
#include "session/SweepPlan.h"

namespace lorvex {
class Measurements;
class Parameters;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session::sweep {

// The tab's fields as typed. A list that is not blank (values between commas or blanks)
// replaces start, stop and step.
struct Fields {
  std::string mode;  // a mode's name: "ftf"
  std::string start, stop, step;
  std::string list;
  std::string dwell;  // milliseconds
  std::string cycles;
  bool twoWay = false;
};

// The plan the fields describe, reading every channel of defaultReadings(); or the line
// that says which field holds what cannot be run, then checkPlan's line.
struct PlanFromFields {
  std::optional<Plan> plan;
  std::string problem;
};
PlanFromFields planFromFields(const Fields& fields, const Parameters& parameters);

// Start, stop and step that suit the laser the store describes for `mode`: its range
// (LFL..LFH, OPSL..OPSH, +-FTFR, the downloaded table) in about ten steps; channels 1 to 10.
struct Range {
  std::string start, stop, step;
};
Range defaultRange(Mode mode, const Parameters& parameters);

// A reading the plot may draw: a channel of defaultReadings() in its order.
struct ReadingChoice {
  std::string key;
  std::string caption;  // the channel's label, else its name
  std::string unit;
  bool operator==(const ReadingChoice&) const = default;
};
std::vector<ReadingChoice> readingChoices(const Parameters& parameters);

// "0:07", "12:30", "1:02:05".
std::string durationText(std::chrono::milliseconds duration);
// "3 of 10 steps, about 0:07 left"; "10 of 10 steps" at the end; no time before one is known.
std::string progressText(const Progress& progress);
// "Power (dBm)", "Channel".
std::string axisTitle(const std::string& caption, const std::string& unit);

// The plot: reading `reading` (an index into plan.readings, as `choice` describes it)
// of each step against its stepped value, in the order the steps ran. A step without
// that reading breaks the line. The x axis spans the plan's values from the start, so
// the line grows into it; the y axis spans the readings drawn.
graph::GraphFrame sweepFrame(const Plan& plan, const std::vector<Step>& steps, std::size_t reading,
                             const ReadingChoice& choice);
// The frame before any sweep.
graph::GraphFrame emptyFrame();

// The CSV of a sweep: its head (comment block and header, as SweepRun's start report
// carries it) and one row per step.
std::string csvText(const std::string& head, const std::vector<Step>& steps);

// One change of the tab; no value leaves that part as it was.
struct SweepReport {
  struct Started {
    Plan plan;
    std::string head;  // the CSV's comment block and header, with the settings at the start
  };
  std::optional<Started> started;  // a sweep begins: the steps so far and the plot are cleared
  std::optional<Step> step;        // the next step, in order
  std::optional<std::string> progress;
  std::optional<std::string> status;
  std::optional<bool> running;
};

// Runs the sweeps of one tab, one at a time. A disconnect (the store's Connected false)
// stops a sweep after the step in flight; the workers' stop ends it at once.
class SweepRun {
 public:
  SweepRun(Transactions transactions, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
           ReportSink<SweepReport> report, Engine::Timing timing = {});
  SweepRun(const SweepRun&) = delete;
  SweepRun& operator=(const SweepRun&) = delete;

  // Any thread: claims the one sweep that may run; false while one is claimed.
  bool claim();
  bool running() const { return claimed_; }
  // On the calling thread, after claim(): runs `plan` (the laser on `port`, for the CSV),
  // reports the start, each step with the progress, and the end; then lets the claim go.
  // A plan or a laser state the engine refuses reports its message and starts nothing.
  Result run(const Plan& plan, const std::string& port);
  // Any thread: the sweep ends after the step in flight; a claimed sweep not yet
  // running ends before its first step.
  void stop();

 private:
  Transactions transactions_;
  Parameters& parameters_;
  Measurements& measurements_;
  WorkerGroup& workers_;
  ReportSink<SweepReport> report_;
  Engine::Timing timing_;

  std::atomic<bool> claimed_{false};
  std::mutex engineMutex_;
  Engine* engine_ = nullptr;  // the running sweep's, under engineMutex_
  bool stopAsked_ = false;    // under engineMutex_
};

}  // namespace lorvex::session::sweep
