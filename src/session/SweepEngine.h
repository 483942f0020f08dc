#pragma once
// Runs a sweep (SweepPlan.h) on the calling thread, step by step. Each step is ONE
// transaction of the link: the set, the wait for the laser to settle (NOP's pending
// flags polled, bounded, no fixed sleep) and the reads of the plan's channels, so
// polling and remote clients never see half a step. The dwell comes after the
// transaction, so they get their turns between steps.
//
//   sweep::Engine engine(sweep::routerTransactions(core.router, "sweep"), core.parameters,
//                        core.measurements, workers, {.step = show, .progress = showProgress});
//   const sweep::Plan plan{.mode = sweep::Mode::FineTune, .values = sweep::stepValues(...).values,
//                          .readings = {"power"}};
//   if (const std::string why = sweep::checkPlan(plan, core.parameters); !why.empty()) ...
//   const sweep::Result result = engine.run(plan);   // blocks; engine.stop() from any thread
//
// A step, by mode:
//   freq, channel  output off (hush mode left first, as the Settings tab's Disable), the
//                  register(s) written, output on, the wait of the Settings tab's switch-on
//                  (session::LaserSwitch) for the pending flags; a refused write still
//                  switches the output on again, so the laser stays as the mode keeps it
//   ftf, power     the register written, the wait for the pending flags
//   silk           the SilkJump tab's jump (select, jump), the wait
// Then the readings, unless the step was refused or got no answer (their cells stay empty).
// A refused (XE) or unsettled step is reported as such and the sweep goes on. Three steps
// in a row without an answer end it: the laser (or the link) is gone.
//
// Before the first step the engine reads the output (and the mode where it matters) in a
// transaction of its own and refuses to start where the mode's rule says no: ftf needs the
// output on, silk the output on in hush mode, power no hush mode.
//
// After the sweep, and after a stop, the output is as the mode leaves it at each step:
// on for freq and channel, as it was for the others.
//
// The wait for the pending flags runs inside the step's transaction, while every other
// caller waits for its turn; the link lets a caller wait 5 s for it, so the bound stays
// below that (Timing::settleLimit, 4 s). The freq and channel switch-on wait also ends
// when the store's Connected goes false, as the Settings tab's does.
//
// The store is left as the Settings tab's Update leaves it: FCF1, FCF2, FCF, Channel, FTF
// or SetPower after each step the laser took.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/SweepPlan.h"

namespace lorvex {
class ITLARouting;
class Measurements;
class Parameters;
class RegisterLink;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session::sweep {

enum class Outcome {
  Done,        // set, settled, read
  Refused,     // the laser answered XE to the set (or the switch-on); nothing read
  NotSettled,  // the pending flags stayed up to the bound; read all the same
  NoReply,     // a request of the step got no answer; nothing read
};
// "done", "refused", "not settled", "no reply": the CSV's outcome column.
std::string_view outcomeName(Outcome outcome);

struct Step {
  int index = 0;     // from 0 over the whole sweep
  int cycle = 0;     // from 0
  double value = 0;  // the stepped value, in the mode's unit
  Outcome outcome = Outcome::Done;
  std::string reason;  // why, for every outcome but Done: "the laser refused the write of 0x31 (XE)"
  // When the laser had settled (or the wait ended), just before the readings.
  std::chrono::system_clock::time_point wallClock{};
  double elapsed = 0;  // seconds since the sweep's start, at the same moment
  // One per Plan::readings, in its order: none where the laser gave no answer or
  // nothing was read. Never a number the laser did not send.
  std::vector<std::optional<double>> readings;
};

struct Progress {
  int done = 0;
  int total = 0;
  // From the mean time of the steps so far, dwells included; none before the first step.
  std::optional<std::chrono::milliseconds> left;
};

enum class End {
  Completed,  // every step ran
  Stopped,    // stop(): after the step in flight
  Ended,      // the console stops (the workers' stop or ending, SHUTDOWN)
  Lost,       // three steps in a row without an answer
  Refused,    // not started: the plan or the laser's state does not allow it (message)
};

struct Result {
  End end = End::Completed;
  std::string message;  // a line for the operator: what ended it, or why it did not start
  int steps = 0;        // the steps reported
  std::chrono::system_clock::time_point started{};
};

// Requests in one transaction of the link, for as long as the returned link lives.
using Transactions = std::function<std::unique_ptr<RegisterLink>()>;
// The router's transactions, marked with `client` in the packet ring and the COMS file.
Transactions routerTransactions(ITLARouting& router, std::string client);

class Engine {
 public:
  struct Hooks {
    std::function<void(const Step&)> step = {};          // after each step, in order
    std::function<void(const Progress&)> progress = {};  // after each step's report
  };
  struct Timing {
    std::chrono::milliseconds settlePoll{10};     // between NOP reads of the wait
    std::chrono::milliseconds settleLimit{4000};  // a step's wait; see the header's note
  };

  // Everything it is given outlives it. The rests (the wait's polls, the dwell) go
  // through `workers`, whose stop or ending ends the sweep at once (End::Ended).
  Engine(Transactions transactions, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
         Hooks hooks, Timing timing);
  Engine(Transactions transactions, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
         Hooks hooks)
      : Engine(std::move(transactions), parameters, measurements, workers, std::move(hooks), Timing{}) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Checks the plan (checkPlan) and the laser's state, then runs every step; returns
  // when the sweep ends. An engine runs one sweep: a second run() is refused.
  Result run(const Plan& plan);
  // What run() checks before its first step, for a host that answers at once and runs
  // the sweep on a thread of its own: empty when run() would start, else why not. The
  // laser's state is read in one transaction (none for freq and channel).
  std::string check(const Plan& plan);

  // From any thread: the sweep ends after the step in flight (a dwell ends at once).
  // A stop before run() ends it before its first step.
  void stop();
  bool stopRequested() const { return stop_.load(); }

 private:
  Transactions transactions_;
  Parameters& parameters_;
  Measurements& measurements_;
  WorkerGroup& workers_;
  Hooks hooks_;
  Timing timing_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ran_{false};
};

}  // namespace lorvex::session::sweep
