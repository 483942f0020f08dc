#pragma once
// The laser's output bound to the console, with the Settings tab's own switch
// (session::LaserSwitch) and its wait for the pending flags, as `lorvexctl laser` runs it:
//
//   :OUTPut[:STATe] ON     writes 8 to REG_Resena and waits until the pending flags of
//                          REG_Nop clear (bounded); an XE refusal, no answer or the
//                          time limit is an error
//   :OUTPut[:STATe] OFF    leaves hush mode where the laser has it, writes 0 to REG_Resena
//   :OUTPut[:STATe]?       1 or 0, from REG_Resena
//   *RST                   the output off, nothing else
//   *OPC?                  1 once the pending flags are clear (bounded)
//
// Each request of a wait is a transaction of its own, so the polling and the other
// clients go on meanwhile.

#include <string>

#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"

namespace lorvex::remote {

// `access` outlives the table's clients.
void bindOutputCommands(CommandTable& table, const ConsoleAccess& access);

// *RST and *OPC? for the common rows (CommonHooks).
Outcome switchOutputOff(const ConsoleAccess& access, Call& call);
Outcome waitForPendingFlags(const ConsoleAccess& access, Call& call);

}  // namespace lorvex::remote
