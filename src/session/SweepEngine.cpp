/*
 * Steps the laser through the values of a plan and reports what came of each one. Engine::run
 * first asks check for a reason not to start, then calls runStep for each entry of the step order;
 * runStep turns the value into register writes, opens a transaction, and setAndSettle carries the
 * writes out through a StepLink. A StepEnd brings the outcome and its reason back up, and that
 * outcome decides whether channels are read and the store is updated. The hooks and the dwell come
 * after runStep has returned, when its transaction is closed. Another thread takes part only
 * through the stop flag.
 */
#include "session/SweepEngine.h"

#include <cmath>
#include <utility>

#include "link/ITLAConstants.h"
#include "link/ITLARouting.h"
#include "link/RegisterLink.h"
#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "measurement/testITLA.h"
#include "session/LaserState.h"
#include "session/ReplyText.h"
#include "session/SettingsUpdate.h"
#include "session/SilkJumpLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/WorkerGroup.h"
#include "state/support_routines.h"

namespace lorvex::session::sweep {

namespace {

using Clock = std::chrono::steady_clock;
using settings::RegisterWrite;

constexpr long kLaserOnBit = 0x0008;   // REG_Resena
constexpr long kPendingMask = 0xFF00;  // REG_Nop bits 15..8
constexpr long kHushMode = 2;          // REG_Mode
// Steps in a row without an answer after which the laser counts as gone.
constexpr int kSilentSteps = 3;

// The transaction as the step sees it: whether the last request got the device's
// answer. The no-response value ends a wait for the pending flags as a settled laser
// does, so the step must know it was none.
class StepLink final : public RegisterLink {
 public:
  explicit StepLink(RegisterLink& link) : link_(link) {}
  Reply ITLA(int reg, int data, int rw) override {
    // The status is fetched right after the request because it describes the last one only. A
    // number equal to kTransportError is a real register value when the status is clean, and a
    // failure otherwise; replies in bytes are judged by the status alone.
    Reply r = link_.ITLA(reg, data, rw);
    status_ = link_.ITLALastError();
    answered_ = r.isNumber() && r != kNoAnswer && (r != kTransportError || status_ == ITLA_NOERROR);
    if (r.isBytes()) answered_ = status_ == ITLA_NOERROR || status_ == ITLA_AEERROR;
    return r;
  }
  // Text commands leave status_ and answered_ alone, so both still speak of the last register
  // request.
  Reply ITLA(const std::string& command) override { return link_.ITLA(command); }
  int ITLALastError() const override { return status_; }
  bool answered() const { return answered_; }
  // False as well when no answer came, so callers must test answered() too before they take a
  // write as accepted.
  bool refused() const { return answered_ && status_ == ITLA_EXERROR; }

 private:
  RegisterLink& link_;
  int status_ = ITLA_NOERROR;
  bool answered_ = false;
};

struct StepEnd {
  Outcome outcome = Outcome::Done;
  std::string reason;
};

std::string reg(int r) { return format("0x%02X", r & 0xFF); }

StepEnd noAnswer(const std::string& what) { return {Outcome::NoReply, "no answer to " + what}; }

// The set of a step as register writes, by mode.
std::vector<RegisterWrite> setWrites(Mode mode, double value) {
  switch (mode) {
    case Mode::Frequency: {
      // Rounding comes before the split, so a carry reaches both registers: 193414.5 gives 1934145
      // tenths, hence 193 and 4145, while 193999.96 rounds to 1940000 and gives 194 and 0.
      const long long tenths = std::llround(value * 10);
      return {{REG_Fcf1, static_cast<int>(tenths / 10000)}, {REG_Fcf2, static_cast<int>(tenths % 10000)}};
    }
    case Mode::Channel:
      return {{REG_Channel, static_cast<int>(std::llround(value))}};
    case Mode::FineTune:
      // The mask keeps the low 16 bits, which turns a negative tune into two's complement: -1.5
      // becomes -1500 and is sent as 0xFA24.
      return {{REG_Ftf, static_cast<int>(std::llround(value * 1000)) & 0xFFFF}};
    case Mode::SilkJump: {
      const auto jump = jumpWrites(static_cast<int>(std::llround(value)));
      return {jump.begin(), jump.end()};
    }
    case Mode::Power:
      return {{REG_Power, static_cast<int>(std::llround(value * 100)) & 0xFFFF}};
  }
  return {};
}

// The writes in order; the first that is refused or unanswered ends them.
std::optional<StepEnd> write(StepLink& link, const std::vector<RegisterWrite>& writes) {
  for (const RegisterWrite& w : writes) {
    link.ITLA(w.reg, w.data, 1);
    if (!link.answered()) return noAnswer("the write of " + reg(w.reg));
    if (link.refused()) return StepEnd{Outcome::Refused, "the laser refused the write of " + reg(w.reg) + " (XE)"};
  }
  return std::nullopt;
}

// What the Settings tab's Update leaves in the store once the laser took the set.
void remember(Parameters& p, Mode mode, const std::vector<RegisterWrite>& writes) {
  switch (mode) {
    case Mode::Frequency:
      p.Add_Parameter(keys::FCF1, static_cast<long>(writes[0].data));
      p.Add_Parameter(keys::FCF2, static_cast<long>(writes[1].data));
      p.Add_Parameter(keys::FCF, frequencyFromRegisters(writes[0].data, writes[1].data));
      break;
    case Mode::Channel:
      p.Add_Parameter(keys::Channel, static_cast<long>(writes[0].data));
      break;
    case Mode::FineTune:
      p.Add_Parameter(keys::FTF, toSigned16(writes[0].data));
      break;
    case Mode::Power:
      p.Add_Parameter(keys::SetPower, static_cast<long>(writes[0].data));
      break;
    case Mode::SilkJump:
      break;
  }
}

std::string seconds(std::chrono::milliseconds ms) { return format("%.1f s", static_cast<double>(ms.count()) / 1000); }

}  // namespace

std::string_view outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done:
      return "done";
    case Outcome::Refused:
      return "refused";
    case Outcome::NotSettled:
      return "not settled";
    case Outcome::NoReply:
      return "no reply";
  }
  return "";
}

// The returned function keeps a reference to the router, which must outlive it, and its own copy
// of the client name. Each call opens a new transaction that the caller owns and ends by
// destroying it.
Transactions routerTransactions(ITLARouting& router, std::string client) {
  return [&router, client = std::move(client)]() -> std::unique_ptr<RegisterLink> {
    return std::make_unique<ITLARouting::Transaction>(router.transaction(client));
  };
}

Engine::Engine(Transactions transactions, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
               Hooks hooks, Timing timing)
    : transactions_(std::move(transactions)),
      parameters_(parameters),
      measurements_(measurements),
      workers_(workers),
      hooks_(std::move(hooks)),
      timing_(timing) {}

void Engine::stop() {
  // Set before the wake: a dwell woken first could find no stop yet and go back to rest.
  stop_ = true;
  // The dwell rests until a wake shows it the stop.
  workers_.registry().wakeAll();
}

namespace {

// The laser's own state against the mode's rule for the output; empty when the sweep may start.
std::string startProblem(RegisterLink& transaction, Mode mode, const Parameters& p) {
  StepLink link(transaction);
  const Reply output = link.ITLA(REG_Resena, 0, 0);
  // A refusal counts as no answer here, since its reply does not carry the register's value.
  if (!link.answered() || link.refused()) return "no answer from the laser to the read of its output (0x32)";
  const bool on = (output.number() & kLaserOnBit) != 0;
  // Only a laser with hush mode is asked for it (others may refuse 0x90).
  bool hush = false;
  if (on && p.Get_Parameter(keys::HushAvailable).isTrue()) {
    const Reply m = link.ITLA(REG_Mode, 0, 0);
    if (!link.answered() || link.refused()) return "no answer from the laser to the read of its mode (0x90)";
    hush = m.number() == kHushMode;
  }
  switch (mode) {
    case Mode::FineTune:
      if (!on)
        return "the fine tune steps with the output on, as the Settings tab tunes it: switch the output on first";
      break;
    case Mode::SilkJump:
      if (!on || !hush)
        return "Silk Jump steps need the output on in hush mode, as the SilkJump tab's jump does: switch the "
               "output on and hush mode on first";
      break;
    case Mode::Power:
      if (hush) return "the power is not set in hush mode (the Settings tab hides it there): leave hush mode first";
      break;
    // These two switch the output off and on themselves at each step, so its state at the start
    // does not matter.
    case Mode::Frequency:
    case Mode::Channel:
      break;
  }
  return {};
}

// What a step needs of the engine.
struct StepContext {
  Parameters& parameters;
  Measurements& measurements;
  WorkerGroup& workers;
  Engine::Timing timing;
};

// Polls NOP until none of the pending bits is set: 0x0110 keeps it waiting because of bit 8,
// 0x0010 ends the wait. The limit is tested after a read, so the flags are looked at once even
// with a limit of zero.
StepEnd settle(const StepContext& c, StepLink& link) {
  const auto start = Clock::now();
  for (;;) {
    const Reply nop = link.ITLA(REG_Nop, 0, 0);
    if (!link.answered() || !nop.isNumber()) return noAnswer("the read of NOP");
    if ((nop.number() & kPendingMask) == 0) return {};
    if (Clock::now() - start >= c.timing.settleLimit)
      return {Outcome::NotSettled,
              format("the pending flags (0x%04lX) were still set after ", nop.number() & kPendingMask) +
                  seconds(c.timing.settleLimit)};
    // A false return means the rest was cut short. The step still ends as NotSettled, and the loop
    // in run sees the ending workers before it starts another step.
    if (!c.workers.rest(c.timing.settlePoll))
      return {Outcome::NotSettled, "the wait for the pending flags ended: the console is stopping"};
  }
}

// The set and the wait of one step, on the step's transaction.
StepEnd setAndSettle(const StepContext& c, RegisterLink& transaction, Mode mode,
                     const std::vector<RegisterWrite>& writes) {
  StepLink link(transaction);
  if (mode != Mode::Frequency && mode != Mode::Channel) {
    if (auto failed = write(link, writes)) return *failed;
    return settle(c, link);
  }
  // The Settings tab's switch: the output off for the change, on again after it.
  LaserSwitch laser(link, c.parameters, c.measurements, c.workers, [](const LaserPanel&) {},
                    {c.timing.settlePoll, c.timing.settleLimit});
  laser.disable_device();
  if (!link.answered()) return noAnswer("the switch-off (0x32)");
  if (link.refused()) return {Outcome::Refused, "the laser refused to switch the output off (XE)"};
  // Kept for later instead of returned at once, because a refused write must not skip the
  // switch-on below.
  const std::optional<StepEnd> failed = write(link, writes);
  if (failed && failed->outcome == Outcome::NoReply) return *failed;
  const TurnOn on = laser.enable_device();
  // When both the write and the switch-on were refused, the write's reason is reported, as it came
  // first.
  if (on == TurnOn::Refused)
    return failed.value_or(StepEnd{Outcome::Refused, "the laser refused to switch the output on (XE)"});
  // Tested before the value of the switch-on is used, since a missing answer can look like a
  // settled laser. It also outranks a refused write, so that the step counts towards the silent
  // ones in run.
  if (!link.answered()) return noAnswer("the read of NOP while the output switched on");
  if (failed) return *failed;
  switch (on) {
    case TurnOn::Settled:
      return {};
    case TurnOn::TimedOut:
      return {Outcome::NotSettled, "the pending flags were still set after " + seconds(c.timing.settleLimit)};
    // Refused has returned above and stands here only to complete the switch; Dropped and Ended
    // share the reason below.
    case TurnOn::Refused:
    case TurnOn::Dropped:
    case TurnOn::Ended:
      break;
  }
  return {Outcome::NotSettled, "the wait for the pending flags ended: the console is stopping or disconnected"};
}

// Works out the writes before it opens the transaction, and closes the transaction at the end of
// the inner block, so the link is held only for the set, the wait and the readings.
Step runStep(const StepContext& c, const Transactions& transactions, const Plan& plan, const StepAt& at,
             const std::vector<const channels::Channel*>& rows, Clock::time_point start) {
  Step step;
  step.index = at.index;
  step.cycle = at.cycle;
  step.value = at.value;
  const std::vector<RegisterWrite> writes = setWrites(plan.mode, at.value);
  {
    const std::unique_ptr<RegisterLink> transaction = transactions();
    const StepEnd end = setAndSettle(c, *transaction, plan.mode, writes);
    step.outcome = end.outcome;
    step.reason = end.reason;
    step.wallClock = std::chrono::system_clock::now();
    step.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // NotSettled counts as taken because it arises only after all writes were accepted. Refused
    // and NoReply leave both the readings and the store untouched.
    const bool taken = end.outcome == Outcome::Done || end.outcome == Outcome::NotSettled;
    for (const channels::Channel* row : rows) {
      std::optional<double> value;
      if (taken) {
        testITLA reading = channelReading(*row);
        reading.Run(*transaction);
        if (reading.answered() && !std::isnan(reading.Result())) value = reading.Result();
      }
      // An empty entry is pushed too, so that position i in readings belongs to position i of the
      // plan's readings.
      step.readings.push_back(value);
    }
    if (taken) remember(c.parameters, plan.mode, writes);
  }
  return step;
}

}  // namespace

// The plan is checked first, so a bad one is turned down without any request to the laser.
std::string Engine::check(const Plan& plan) {
  if (std::string why = checkPlan(plan, parameters_); !why.empty()) return why;
  if (plan.mode == Mode::Frequency || plan.mode == Mode::Channel) return {};
  const std::unique_ptr<RegisterLink> transaction = transactions_();
  return startProblem(*transaction, plan.mode, parameters_);
}

Result Engine::run(const Plan& plan) {
  Result result;
  result.started = std::chrono::system_clock::now();
  const auto refuse = [&result](std::string why) {
    result.end = End::Refused;
    result.message = std::move(why);
    return result;
  };
  // The exchange lets one caller through even if two threads call at once. The flag is set before
  // the checks, so a refused plan uses up the engine as well.
  if (ran_.exchange(true)) return refuse("this sweep has run already");
  if (std::string why = check(plan); !why.empty()) return refuse(why);
  // The pointers in rows lead into this set, so it has to live until the last step is done.
  const auto set = Measurements::laserChannels(parameters_);
  std::vector<const channels::Channel*> rows;
  for (const std::string& key : plan.readings) rows.push_back(channels::find(set, key));

  const StepContext context{parameters_, measurements_, workers_, timing_};
  const std::vector<StepAt> order = stepOrder(plan);
  const int total = static_cast<int>(order.size());
  const auto start = Clock::now();
  int silent = 0, refused = 0, unsettled = 0, unanswered = 0;
  for (const StepAt& at : order) {
    // Both flags are read only before a step, so a stop asked for during the last step still ends
    // as Completed. With both set, the stop is the one reported.
    if (stop_) {
      result.end = End::Stopped;
      break;
    }
    if (workers_.ending()) {
      result.end = End::Ended;
      break;
    }
    const Step step = runStep(context, transactions_, plan, at, rows, start);
    ++result.steps;
    refused += step.outcome == Outcome::Refused;
    unsettled += step.outcome == Outcome::NotSettled;
    unanswered += step.outcome == Outcome::NoReply;
    if (hooks_.step) hooks_.step(step);
    if (hooks_.progress) {
      // The steps' own mean time, and the dwells still to come.
      const auto spent = Clock::now() - start - plan.dwell * at.index;
      const int left = total - result.steps;
      hooks_.progress(
          {result.steps, total,
           std::chrono::duration_cast<std::chrono::milliseconds>(spent / result.steps * left) + plan.dwell * left});
    }
    // Any answer resets the count, a refusal included, so only an unbroken run of silent steps
    // ends the sweep.
    silent = step.outcome == Outcome::NoReply ? silent + 1 : 0;
    if (silent >= kSilentSteps) {
      result.end = End::Lost;
      break;
    }
    // There is no dwell after the last step. The result of the rest is not needed, as the tests at
    // the top of the loop find out why it ended.
    if (result.steps < total && plan.dwell.count() > 0) workers_.rest(plan.dwell, [this] { return stop_.load(); });
  }

  const std::string counted = std::to_string(result.steps) + " of " + std::to_string(total) + " steps";
  switch (result.end) {
    case End::Completed:
      result.message = "sweep done: " + std::to_string(result.steps) + " steps";
      break;
    case End::Stopped:
      result.message = "sweep stopped after " + counted;
      break;
    case End::Ended:
      result.message = "sweep ended after " + counted + ": the console is stopping";
      break;
    case End::Lost:
      result.message = "sweep ended after " + counted + ": no answer from the laser at " +
                       std::to_string(kSilentSteps) + " steps in a row";
      break;
    // Not reached from the loop: a refused sweep has returned through refuse with its own message.
    case End::Refused:
      break;
  }
  if (refused || unsettled || unanswered)
    result.message += " (" + std::to_string(refused) + " refused, " + std::to_string(unsettled) + " not settled, " +
                      std::to_string(unanswered) + " without an answer)";
  return result;
}

}  // namespace lorvex::session::sweep
