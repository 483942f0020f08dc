/*
 * Switches the laser output, reads its state and waits for pending operations on behalf of a
 * console client. Each handler first checks for a register device, then talks through a ClientLink
 * or a single transaction, and turns what the link reports into an Outcome. Waits run under a
 * WorkerGroup whose end condition is the console or the server stopping. bindOutputCommands() ties
 * the set and query forms to their table row.
 */
#include "remote/OutputCommands.h"

#include <chrono>

#include "link/ITLAConstants.h"
#include "remote/DeviceReplies.h"
#include "session/LaserState.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/WorkerGroup.h"

namespace lorvex::remote {

namespace {

constexpr long kLaserOnBit = 0x0008;   // REG_Resena
constexpr long kPendingMask = 0xFF00;  // REG_Nop bits 15..8

// Rounds up, so 1500 ms reads as 2 s and 1 ms as 1 s.
std::string seconds(std::chrono::milliseconds ms) { return std::to_string((ms.count() + 999) / 1000) + " s"; }

// The waits end on SHUTDOWN and when the server stops.
std::function<bool()> waitsEnd(const ConsoleAccess& access) {
  // Holds access by reference, so access must outlive the wait; ending may be unset and is tested
  // before the call.
  return [&access] {
    return access.parameters.Get_Parameter(keys::SHUTDOWN).isTrue() || (access.ending && access.ending());
  };
}

Outcome stopped() { return Outcome::fail(code::kExecution, "the wait ended: the console or its server is stopping"); }

Outcome switchOn(const ConsoleAccess& access, Call& call) {
  ClientLink link(access, call.client.address());
  WorkerGroup waits(access.threads, waitsEnd(access));
  session::LaserSwitch laser(link, access.parameters, access.measurements, waits, [](session::LaserPanel) {},
                             {access.timing.pendingPoll, access.timing.pendingLimit});
  switch (laser.enable_device()) {
    case session::TurnOn::Settled:
      // The no-response value ends the wait as a settled laser does.
      if (link.lastFailed()) return noAnswer(access);
      return Outcome::done();
    case session::TurnOn::Refused:
      return refused("to switch the output on");
    case session::TurnOn::TimedOut:
      return Outcome::fail(code::kHardware, "the pending flags were still set after " +
                                                seconds(access.timing.pendingLimit) + "; the output stays on");
    case session::TurnOn::Dropped:
    case session::TurnOn::Ended:
      break;
  }
  // Both cases come here: an ending wait is reported as stopped, anything else as no answer.
  return waits.ending() ? stopped() : noAnswer(access);
}

Outcome setOutput(const ConsoleAccess& access, Call& call) {
  if (!access.registerDevice()) return noDevice();
  const Outcome outcome = call.arguments[0].on() ? switchOn(access, call) : switchOutputOff(access, call);
  // Runs after a failed switch too, since one that timed out leaves the output on.
  if (access.changed) access.changed();
  return outcome;
}

Outcome queryOutput(const ConsoleAccess& access, Call& call) {
  if (!access.registerDevice()) return noDevice();
  const auto link = access.transaction(call.client.address());
  const Reply r = link->ITLA(REG_Resena, 0, 0);
  if (!answered(r, link->ITLALastError()) || !r.isNumber()) return noAnswer(access);
  // Other bits are ignored: 0x0008 gives 1, 0x0007 gives 0.
  return Outcome::answer(r.number() & kLaserOnBit ? "1" : "0");
}

}  // namespace

Outcome switchOutputOff(const ConsoleAccess& access, Call& call) {
  // Checked here as well because *RST arrives without passing through setOutput().
  if (!access.registerDevice()) return noDevice();
  ClientLink link(access, call.client.address());
  WorkerGroup waits(access.threads, waitsEnd(access));
  session::LaserSwitch laser(link, access.parameters, access.measurements, waits, [](session::LaserPanel) {}, {});
  laser.disable_device();
  // Without an answer there is no refusal to report, so the link failure is tested first.
  if (link.lastFailed()) return noAnswer(access);
  if (link.ITLALastError() == ITLA_EXERROR) return refused("to switch the output off");
  return Outcome::done();
}

Outcome waitForPendingFlags(const ConsoleAccess& access, Call& call) {
  if (!access.registerDevice()) return noDevice();
  ClientLink link(access, call.client.address());
  WorkerGroup waits(access.threads, waitsEnd(access));
  // A steady clock keeps the limit unaffected by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const Reply nop = link.ITLA(REG_Nop, 0, 0);
    if (link.lastFailed() || !nop.isNumber()) return noAnswer(access);
    // 0x0110 still has bit 8 set and goes on waiting; 0x0010 counts as clear.
    if ((nop.number() & kPendingMask) == 0) return Outcome::done();
    // Tested after the read, so even a zero limit asks the device once.
    if (std::chrono::steady_clock::now() - start >= access.timing.pendingLimit)
      return Outcome::fail(code::kHardware,
                           "the pending flags were still set after " + seconds(access.timing.pendingLimit));
    if (!waits.rest(access.timing.pendingPoll)) return stopped();
  }
}

void bindOutputCommands(CommandTable& table, const ConsoleAccess& access) {
  bindRow(table, ":OUTPut[:STATe]", Form::Set, [&access](Call& c) { return setOutput(access, c); });
  bindRow(table, ":OUTPut[:STATe]", Form::Query, [&access](Call& c) { return queryOutput(access, c); });
}

}  // namespace lorvex::remote
