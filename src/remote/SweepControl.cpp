/*
 * Runs one sweep at a time on a worker thread and keeps its settings and log for clients calling
 * from other threads. start() claims the run under the mutex, has the engine check the plan,
 * resets the log and hands the engine to the worker. The engine's hooks then fill in steps and
 * progress, which unread() and progress() give out. The mutex is not recursive and the hooks take
 * it, so it is released before calls into the engine.
 */
#include "remote/SweepControl.h"

#include <cmath>
#include <utility>

#include "remote/DeviceReplies.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::remote {

namespace sweep = session::sweep;

namespace {

// The sweep ends on SHUTDOWN and when the server stops, as the clients' waits do.
std::function<bool()> sweepEnds(const ConsoleAccess& access) {
  return [&access] {
    return access.parameters.Get_Parameter(keys::SHUTDOWN).isTrue() || (access.ending && access.ending());
  };
}

}  // namespace

SweepControl::SweepControl(const ConsoleAccess& access)
    : access_(access), workers_(access.threads, sweepEnds(access)) {}

SweepControl::~SweepControl() {
  // The engine is told to stop before the group is, and then the wait follows: the worker and the
  // hooks use this object's mutex and log, which must still exist while they run.
  stop();
  workers_.stop();
  workers_.waitIdle(WorkerGroup::kFinishLimit);
}

SweepControl::Settings SweepControl::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

// The edit runs with the mutex held, so it must not call back into this object.
bool SweepControl::change(const std::function<void(Settings&)>& edit) {
  std::lock_guard lock(mutex_);
  if (running_) return false;
  edit(settings_);
  return true;
}

Outcome SweepControl::start(const std::string& client) {
  if (!access_.registerDevice()) return noDevice();
  const Settings s = settings();
  if (!s.start || !s.stop || !s.step)
    return Outcome::fail(code::kSettingsConflict, "set :SOUR:WAV:SWE:STARt, STOP and STEP first (after MODE)");
  const sweep::Values values = sweep::stepValues(s.mode, *s.start, *s.stop, *s.step);
  if (!values.problem.empty()) return Outcome::fail(code::kSettingsConflict, values.problem);
  const sweep::Plan plan{.mode = s.mode,
                         .values = values.values,
                         .dwell = s.dwell,
                         .twoWay = s.twoWay,
                         .cycles = s.cycles,
                         .readings = s.readings.empty() ? sweep::defaultReadings(access_.parameters) : s.readings};

  const std::string marked = "sweep:" + client;
  const auto engine = std::make_shared<sweep::Engine>([this, marked] { return access_.transaction(marked); },
                                                      access_.parameters, access_.measurements, workers_,
                                                      sweep::Engine::Hooks{.step =
                                                                               [this](const sweep::Step& step) {
                                                                                 std::lock_guard lock(mutex_);
                                                                                 steps_.push_back(step);
                                                                               },
                                                                           .progress =
                                                                               [this](const sweep::Progress& p) {
                                                                                 std::lock_guard lock(mutex_);
                                                                                 progress_ = p;
                                                                               }});
  {
    std::lock_guard lock(mutex_);
    if (running_) return Outcome::fail(code::kSettingsConflict, "a sweep runs already; :SOUR:WAV:SWE 0 stops it");
    // Claimed before the check: a second start meanwhile is refused, and a stop ends this one.
    running_ = true;
    engine_ = engine;
  }
  // Gives the claim back when the check fails; otherwise later starts and edits would be refused
  // as if a sweep ran.
  const auto release = [this](Outcome why) {
    std::lock_guard lock(mutex_);
    running_ = false;
    return why;
  };
  if (const std::string why = engine->check(plan); !why.empty()) {
    // The laser that did not answer the look at its output is a hardware error, as a read's.
    if (why.rfind("no answer", 0) == 0 || !access_.registerDevice()) return release(noAnswer(access_));
    return release(Outcome::fail(code::kSettingsConflict, why));
  }
  {
    // The old log goes only after the check has passed, so a plan that fails it leaves the last
    // sweep readable. Steps and read marks are cleared together: a mark beyond the new log's end
    // would make the range in unread() run backwards.
    std::lock_guard lock(mutex_);
    plan_ = plan;
    steps_.clear();
    readTo_.clear();
    progress_ = {0, static_cast<int>(sweep::stepOrder(plan).size()), std::nullopt};
    message_.clear();
  }
  // The worker holds its own reference to the engine and its own copy of the plan, because this
  // call returns while the sweep still runs.
  workers_.start("Remote-sweep", [this, engine, plan] {
    const sweep::Result result = engine->run(plan);
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      message_ = result.message;
    }
    // Outside the lock: the window's refresh makes requests of its own.
    if (access_.changed) access_.changed();
  });
  return Outcome::done();
}

void SweepControl::stop() {
  std::shared_ptr<sweep::Engine> engine;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    engine = engine_;
  }
  // Uses a copy of the pointer taken under the lock, so the hooks can still take the mutex.
  // running_ stays true until run() has returned on the worker.
  if (engine) engine->stop();
}

bool SweepControl::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

sweep::Progress SweepControl::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::string SweepControl::lastMessage() const {
  std::lock_guard lock(mutex_);
  return message_;
}

std::vector<sweep::Step> SweepControl::unread(std::uint64_t client, std::size_t most) {
  std::lock_guard lock(mutex_);
  // A client seen for the first time starts at 0. With 1200 steps logged and a limit of 500, its
  // calls return steps 0 to 499, 500 to 999, 1000 to 1199, then none.
  std::size_t& from = readTo_[client];
  const std::size_t to = std::min(steps_.size(), from + most);
  std::vector<sweep::Step> out(steps_.begin() + static_cast<std::ptrdiff_t>(from),
                               steps_.begin() + static_cast<std::ptrdiff_t>(to));
  from = to;
  return out;
}

std::optional<sweep::Plan> SweepControl::plan() const {
  std::lock_guard lock(mutex_);
  return plan_;
}

}  // namespace lorvex::remote
