/*
 * Connects a sweep to the screen: it turns typed fields into a checked Plan, proposes default
 * ranges, and turns finished steps into graph frames, CSV text and progress lines. SweepRun drives
 * the Engine and passes each step and progress line on as a SweepReport, between a first report
 * with running set and a last one with it cleared. A caller takes the run with claim, then calls
 * run, which blocks and gives the claim back at its end. stop may come from another thread at any
 * point between; engineMutex_ guards the engine pointer and the remembered stop that make this
 * work.
 */
#include "session/SweepLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "link/NumberText.h"
#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "session/CsvTable.h"
#include "session/LaserLimits.h"
#include "session/SweepCsv.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::session::sweep {

namespace {

std::optional<double> number(const std::string& text) { return numtext::parseDecimalInBlanks(text); }

// The values of a list: numbers between commas, semicolons or blanks.
std::optional<std::vector<double>> listNumbers(const std::string& text) {
  std::vector<double> values;
  std::string word;
  // An empty word is no error, so separators may follow each other: "1, 2;;3" gives 1, 2 and 3.
  // Any other character joins the word, and the word must then parse as a whole.
  const auto flush = [&]() -> bool {
    if (word.empty()) return true;
    const auto v = numtext::parseDecimal(word);
    word.clear();
    if (!v) return false;
    values.push_back(*v);
    return true;
  };
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!flush()) return std::nullopt;
    } else {
      word += c;
    }
  }
  // The last number has no separator behind it, so it is still waiting in word here.
  if (!flush()) return std::nullopt;
  return values;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// A range whose ends are multiples of its ticks, around [lo, hi]; one tick each way when
// they meet.
graph::AxisRange niceRange(double lo, double hi, double& tick) {
  tick = graph::tickInterval({lo, hi});
  graph::AxisRange r{std::floor(lo / tick) * tick, std::ceil(hi / tick) * tick};
  if (!(r.hi > r.lo)) {
    r.lo -= tick;
    r.hi += tick;
  }
  return r;
}

}  // namespace

// The first problem found ends the work and is the one returned; plan is filled in only when
// everything passed.
PlanFromFields planFromFields(const Fields& f, const Parameters& parameters) {
  PlanFromFields out;
  const auto refuse = [&out](std::string why) {
    out.problem = std::move(why);
    return out;
  };
  const std::optional<Mode> mode = modeNamed(f.mode);
  if (!mode) return refuse("choose what to sweep");
  Plan plan;
  plan.mode = *mode;
  Values values;
  // A filled list wins over start, stop and step, which are then not even parsed.
  if (!blank(f.list)) {
    const auto list = listNumbers(f.list);
    if (!list) return refuse("the list holds something that is no number");
    values = listValues(*mode, *list);
  } else {
    const auto start = number(f.start), stop = number(f.stop), step = number(f.step);
    if (!start) return refuse("the start is no number");
    if (!stop) return refuse("the stop is no number");
    if (!step) return refuse("the step is no number");
    values = stepValues(*mode, *start, *stop, *step);
  }
  if (!values.problem.empty()) return refuse(values.problem);
  plan.values = std::move(values.values);
  const auto dwell = numtext::parseWholeInBlanks(f.dwell);
  if (!dwell || *dwell < 0 || *dwell > 3600000) return refuse("the dwell is a whole number of ms from 0 to 3600000");
  plan.dwell = std::chrono::milliseconds(*dwell);
  const auto cycles = numtext::parseWholeInBlanks(f.cycles);
  // The bound is tested on the wide integer, before the cast to int below.
  if (!cycles || *cycles < 1 || *cycles > static_cast<long long>(kMaxSteps))
    return refuse("cycles is a whole number from 1");
  plan.cycles = static_cast<int>(*cycles);
  plan.twoWay = f.twoWay;
  plan.readings = defaultReadings(parameters);
  // Comes last because it judges the whole plan, with its values, cycles and readings together.
  if (std::string why = checkPlan(plan, parameters); !why.empty()) return refuse(why);
  out.plan = std::move(plan);
  return out;
}

Range defaultRange(Mode mode, const Parameters& parameters) {
  const double r = info(mode).resolution;
  // With a resolution of 1, the range 1 to 10 has a tenth of 0.9, which rounds to a step of 1. For
  // 0 to 3 the tenth of 0.3 rounds to 0, and the lower bound lifts it to 1, so the step is never
  // zero.
  const auto range = [r](double lo, double hi) {
    // Ten steps on the grid; at least one grid step.
    const double step = std::max(r, std::round((hi - lo) / 10 / r) * r);
    return Range{csv::number(lo), csv::number(hi), csv::number(step)};
  };
  const auto limits = laserLimits(parameters);
  // Channel and Silk Jump are answered before the test of the limits, since they do not depend on
  // them.
  if (mode == Mode::Channel) return range(1, 10);
  if (mode == Mode::SilkJump) {
    // Jump entries count from 0, so four of them give 0 to 3. A count that is unset or zero gives
    // 0 to 0 and not a negative end.
    const long long count = parameters.Get_Parameter(keys::SilkJump_Count).asInt().value_or(1);
    return range(0, static_cast<double>(std::max<long long>(count - 1, 0)));
  }
  if (!limits) return range(0, 0);
  // The limits come in register units; the divisors 10, 1000 and 100 match the factors the engine
  // uses when it writes these modes.
  switch (mode) {
    case Mode::Frequency:
      return range(static_cast<double>(limits->lowTenths) / 10, static_cast<double>(limits->highTenths) / 10);
    case Mode::FineTune:
      return range(-static_cast<double>(limits->fineMHz) / 1000, static_cast<double>(limits->fineMHz) / 1000);
    case Mode::Power:
      return range(static_cast<double>(limits->powerLow) / 100, static_cast<double>(limits->powerHigh) / 100);
    case Mode::Channel:
    case Mode::SilkJump:
      break;
  }
  return range(0, 0);
}

std::vector<ReadingChoice> readingChoices(const Parameters& parameters) {
  const auto rows = Measurements::laserChannels(parameters);
  std::vector<ReadingChoice> choices;
  for (const std::string& key : defaultReadings(parameters)) {
    const channels::Channel* row = channels::find(rows, key);
    // A reading without a row among the laser's channels is left out of the choices.
    if (!row) continue;
    choices.push_back({key, row->label.empty() ? row->name : row->label, row->unit});
  }
  return choices;
}

std::string durationText(std::chrono::milliseconds duration) {
  // Adding 500 rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2. Negative durations
  // show as zero.
  const long long total = std::max<long long>(0, (duration.count() + 500) / 1000);
  // 3725 s gives 1:02:05; below an hour the hours are dropped, so 65 s gives 1:05.
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
  }
  return text;
}

std::string progressText(const Progress& p) {
  std::string text = std::to_string(p.done) + " of " + std::to_string(p.total) + " steps";
  // No estimate is added once all steps are done, or in the first report, which has none to give.
  if (p.done < p.total && p.left) text += ", about " + durationText(*p.left) + " left";
  return text;
}

std::string axisTitle(const std::string& caption, const std::string& unit) {
  return unit.empty() ? caption : caption + " (" + unit + ")";
}

graph::GraphFrame emptyFrame() {
  graph::GraphFrame frame;
  frame.x = graph::AxisRange{0, 1};
  frame.y = graph::AxisRange{0, 1};
  frame.xTick = 0.1;
  frame.yTick = 0.1;
  frame.xTitle = "Stepped value";
  frame.note = "No sweep yet";
  return frame;
}

graph::GraphFrame sweepFrame(const Plan& plan, const std::vector<Step>& steps, std::size_t reading,
                             const ReadingChoice& choice) {
  graph::GraphFrame frame;
  const ModeInfo& m = info(plan.mode);
  frame.measurement = choice.key;
  frame.xTitle = axisTitle(m.caption, m.unit);
  frame.yTitle = axisTitle(choice.caption, choice.unit);
  bool gap = true;
  for (const Step& s : steps) {
    // A step with fewer readings than asked for counts as a gap instead of being read past its
    // end.
    const std::optional<double> v = reading < s.readings.size() ? s.readings[reading] : std::nullopt;
    if (!v) {
      gap = true;
      continue;
    }
    // lineStarts holds the index of the first point of each unbroken line. Readings of 1, 2, none,
    // 4 give three points and the starts 0 and 2, so no line is drawn across the missing one.
    if (gap) frame.lineStarts.push_back(frame.points.size());
    gap = false;
    frame.points.emplace_back(s.value, *v);
  }
  // The x axis spans the planned values and not the steps so far, so it stays put while the sweep
  // fills it. The y axis follows the points and may grow.
  if (!plan.values.empty()) {
    const auto [lo, hi] = std::minmax_element(plan.values.begin(), plan.values.end());
    frame.x = niceRange(*lo, *hi, frame.xTick);
  }
  if (!frame.points.empty()) {
    const auto [lo, hi] = std::minmax_element(frame.points.begin(), frame.points.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
    frame.y = niceRange(lo->second, hi->second, frame.yTick);
  } else {
    frame.y = graph::AxisRange{0, 1};
    frame.yTick = 0.1;
    frame.note = steps.empty() ? "Sweeping: no step yet" : "No " + choice.caption + " reading yet";
  }
  return frame;
}

std::string csvText(const std::string& head, const std::vector<Step>& steps) {
  std::string text = head;
  for (const Step& s : steps) text += csvRow(s);
  return text;
}

SweepRun::SweepRun(Transactions transactions, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
                   ReportSink<SweepReport> report, Engine::Timing timing)
    : transactions_(std::move(transactions)),
      parameters_(parameters),
      measurements_(measurements),
      workers_(workers),
      report_(std::move(report)),
      timing_(timing) {}

// Only one caller gets true until run gives the claim back. Clearing stopAsked_ keeps a stop meant
// for the last sweep from ending this one, while a stop between claim and run is still remembered.
bool SweepRun::claim() {
  if (claimed_.exchange(true)) return false;
  std::lock_guard lock(engineMutex_);
  stopAsked_ = false;
  return true;
}

void SweepRun::stop() {
  std::lock_guard lock(engineMutex_);
  stopAsked_ = true;
  // The call is made under the lock because the engine lives on the stack of run, which clears the
  // pointer under the same lock before the engine is destroyed.
  if (engine_) engine_->stop();
}

Result SweepRun::run(const Plan& plan, const std::string& port) {
  // The settings at the start, before the first step changes them.
  SweepReport::Started started{
      plan, csvComments(plan, parameters_, port, std::chrono::system_clock::now()) + csvHeader(plan, parameters_)};
  bool first = true;
  std::atomic<bool> disconnected{false};
  // The step hook needs the engine while the engine is still being built, so it goes through this
  // pointer, set before the engine runs and thus before any hook is called.
  Engine* self = nullptr;
  Engine engine(transactions_, parameters_, measurements_, workers_,
                {.step =
                     [&](const Step& step) {
                       SweepReport r;
                       // Only now: a start the engine refuses leaves the last sweep on show.
                       if (first) r.started = std::move(started);
                       first = false;
                       r.step = step;
                       report_(std::move(r));
                       // A closed link answers nothing: no step after this one.
                       if (!parameters_.Get_Parameter(keys::Connected).isTrue()) {
                         disconnected = true;
                         self->stop();
                       }
                     },
                 .progress =
                     [&](const Progress& p) {
                       SweepReport r;
                       r.progress = progressText(p);
                       report_(std::move(r));
                     }},
                timing_);
  self = &engine;
  {
    // Publishing the engine and testing stopAsked_ under one lock leaves no gap: a stop either
    // finds the engine or has left its mark here.
    std::lock_guard lock(engineMutex_);
    engine_ = &engine;
    if (stopAsked_) engine.stop();
  }
  SweepReport begin;
  begin.running = true;
  begin.progress = progressText({0, static_cast<int>(stepOrder(plan).size()), std::nullopt});
  begin.status = "Sweeping " + describe(plan);
  report_(std::move(begin));

  Result result = engine.run(plan);
  {
    std::lock_guard lock(engineMutex_);
    engine_ = nullptr;
  }
  SweepReport end;
  end.status = result.message;
  // A disconnect noticed at the last step leaves the sweep Completed, and the status then does not
  // mention it.
  if (disconnected && result.end == End::Stopped) end.status = result.message + ": the laser was disconnected";
  if (result.end == End::Refused) {
    end.status = "Not started: " + result.message;
    // Clears the "0 of N steps" that the first report has put on show.
    end.progress = std::string();
  }
  end.running = false;
  // Given back before the last report goes out, so whoever sees running turn false can claim the
  // next sweep at once.
  claimed_ = false;
  report_(std::move(end));
  return result;
}

}  // namespace lorvex::session::sweep
