/*
 * Drives a loop that rests, takes one step and repeats, turning stored readings into display
 * updates. A step first acts on the flags held in Parameters, then advances the measurements, and
 * a rate-limited refresh queries the series and hands a finished Display to the sink. Scalars
 * shared with the callers are atomics; the configuration pointer and the sink are guarded by
 * mutex_. Set_config has to come before the loop for the rows to fit the connected device, which
 * is why start_measurement calls it first.
 */
#include "session/GraphPolling.h"

#include <algorithm>

#include "link/Clock.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

// setupconf_ gets the laser rows at once and is later only swapped for another built
// configuration, so readers can dereference it without a null check.
GraphPolling::GraphPolling(Parameters& parameters, Measurements& measurements, Measurementlog& series,
                           WorkerGroup& workers)
    : parameters_(parameters),
      measurements_(measurements),
      series_(series),
      workers_(workers),
      setupconf_(std::make_shared<const graph::DisplayConfiguration>(graph::laserConfiguration())) {}

GraphPolling::~GraphPolling() { stop(); }

void GraphPolling::setSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

bool GraphPolling::flag(const char* name) const { return parameters_.Get_Parameter(name).isTrue(); }

std::shared_ptr<const graph::DisplayConfiguration> GraphPolling::configuration() const {
  std::lock_guard lock(mutex_);
  return setupconf_;
}

void GraphPolling::Set_config(int ch, std::optional<int> chset) {
  const std::string type = parameters_.Get_Parameter(keys::DeviceType).text();
  auto choice = graph::chooseConfiguration(type, ch, chset, parameters_.Get_Parameter(keys::ICRclass).asInt());
  // Replaced whole, so that a reader keeps a consistent configuration.
  auto rows = std::make_shared<const graph::DisplayConfiguration>(std::move(choice.rows));
  {
    std::lock_guard lock(mutex_);
    setupconf_ = std::move(rows);
  }
  // Without a new selection the old index stays, even if the new configuration is shorter;
  // drawnRow and shownStart bring it back into range when it is used.
  if (choice.selected) selected_ = *choice.selected;
}

void GraphPolling::start_measurement() {
  Set_config(0);
  collect_data_ = true;
  // Once the group is ending, the configuration is still set but no thread is started.
  if (workers_.ending()) return;
  workers_.start(kThreadName, [this] { UpdateReadings(); });
}

void GraphPolling::UpdateReadings() {
  // The thread starts with a step's rest; a rest ended by a stop or SHUTDOWN ends the loop.
  while (workers_.rest(kStep))
    if (!pollStep()) return;  // a fresh thread has taken over
  if (!quiet_) consoleLine("Terminating thread Graph");
}

bool GraphPolling::pollStep() {
  // The order matters: a reset asked together with a start is served first.
  if (flag(keys::RESETGRAPH)) {
    // The flag is cleared before the work, so a request made while the reset runs is kept for the
    // next pass.
    parameters_.Add_Parameter(keys::RESETGRAPH, false);
    resetgraph(false);
  }
  if (flag(keys::STOPMEASUREMENT)) {
    parameters_.Add_Parameter(keys::STOPMEASUREMENT, false);
    collect_data_ = false;
  }
  if (flag(keys::STARTMEASUREMENT)) {
    parameters_.Add_Parameter(keys::STARTMEASUREMENT, false);
    resetgraph(true);
    start_measurement();
    collect_data_ = true;
    return false;
  }
  // While collecting with Interupts off or DoNotTest on, neither branch runs and the pass does
  // nothing.
  if (flag(keys::Interupts) && collect_data_ && !flag(keys::DoNotTest)) {
    measurements_.next_measurement();
    displayUpdate();
  } else if (!collect_data_) {
    showNoTrace();
  }
  return true;
}

void GraphPolling::showNoTrace() {
  if (!textDevice_ || !textDevice_()) {
    noTraceShown_ = false;
    return;
  }
  // exchange lets one pass through and turns the later ones away; displayUpdate, or a pass that
  // finds no text device, arms it again.
  if (noTraceShown_.exchange(true)) return;
  Display display;
  display.noTrace = true;
  display.frame = graph::noTraceFrame(graph::lookBackAt(lookBack_));
  post(std::move(display));
}

// The sink is copied under the lock and called outside it, so a sink that calls configuration() or
// setSink() does not deadlock on mutex_.
void GraphPolling::post(Display display) {
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(std::move(display));
}

void GraphPolling::pressReset() {
  resetgraph(false);
  fromReset_ = true;
}

// Interupts is off while the series is cleared and the new origin is read, which keeps pollStep
// from measuring in between; it ends up on whatever it was before. The origin is the first time
// left in the selected row's series, or 0 if that holds none.
void GraphPolling::resetgraph(bool complete) {
  // A connection resets completely (its partial reset may come just before or after).
  if (complete) fromReset_ = false;
  parameters_.Add_Parameter(keys::Interupts, false);
  series_.Clear(complete);
  const auto all = series_.GetData(std::nullopt, std::nullopt, getParameterName().measurement);
  resettime_ = (all && !all->first.empty()) ? all->first.front() : 0.0;
  parameters_.Add_Parameter(keys::Interupts, true);
}

std::pair<double, double> GraphPolling::getlookbacktime() const {
  const auto& lb = graph::lookBackAt(lookBack_);
  return {lb.window, lb.xstep};
}

GraphPolling::ParameterName GraphPolling::getParameterName() const {
  const auto conf = configuration();
  if (conf->empty()) return {};
  const auto& row = (*conf)[static_cast<std::size_t>(graph::drawnRow(selected_, static_cast<int>(conf->size())))];
  return {row.measurement, row.span, row.step, row.lowest, row.highest};
}

void GraphPolling::displayUpdate() {
  const double now = monotonicSeconds();
  // lastRefresh_ starts at -1e300, so the first call always refreshes.
  if (now - lastRefresh_ <= kRefreshSeconds) return;
  Display display = computeDisplay();
  lastRefresh_ = now;
  noTraceShown_ = false;
  post(std::move(display));
}

GraphPolling::Display GraphPolling::computeDisplay() {
  const auto conf = configuration();
  const int rows = static_cast<int>(conf->size());
  const int sel = selected_;
  Display d;
  d.start = graph::shownStart(sel, firstShown_, rows);
  firstShown_ = d.start;
  for (int i = 0; i < 4; ++i) {
    const int idx = d.start + i;
    d.values[static_cast<std::size_t>(i)] = idx;
    // With fewer than four rows, the spare buttons keep their index but get empty texts.
    if (idx >= rows) continue;
    const auto& row = (*conf)[static_cast<std::size_t>(idx)];
    d.labels[static_cast<std::size_t>(i)] = row.label;
    d.texts[static_cast<std::size_t>(i)] = graph::rowText(row, measurements_.reading(row.measurement));
  }
  d.drawn = graph::drawnRow(sel, rows);
  if (rows > 0) d.frame = graphUpdate((*conf)[static_cast<std::size_t>(d.drawn)]);
  return d;
}

graph::GraphFrame GraphPolling::graphUpdate(const graph::DisplayRow& row) {
  const double sessiontime = parameters_.Get_Parameter(keys::sessiontime).asNumber().value_or(0.0);
  const double now = monotonicSeconds() - sessiontime;
  const auto& lb = graph::lookBackAt(lookBack_);
  const double reset = resettime_;
  // The window never reaches back before the reset: with a reset at 100 s, now at 400 s and a
  // look-back of 600 s, it runs from 100 to 400 rather than from -200.
  const auto data = series_.GetData(std::max(reset, now - lb.window), now, row.measurement);
  return graph::buildFrame(data, reset, row, lb, fromReset_ ? graph::TimeOrigin::Reset : graph::TimeOrigin::Connect);
}

void GraphPolling::stop() {
  // Set before the rests are ended, so that a loop woken by the stop already sees it and prints no
  // line.
  quiet_ = true;
  workers_.stop();
  // A thread may be inside a register request, which ends within the link's own time-outs.
  workers_.waitIdle(WorkerGroup::kFinishLimit);
}

}  // namespace lorvex::session
