#pragma once
// The laser source's rows bound to the console:
//
//   [:SOURce]:FREQuency[:CW]   FCF1 and FCF2 in 0.1 GHz steps; set only with the output off
//   [:SOURce]:WAVelength[:CW]  the same frequency through FREQTOLAMBDA
//   [:SOURce]:POWer...         REG_Power in 0.01 dBm (the set point, not the reading)
//   [:SOURce]:FREQuency:FINE   REG_Ftf in MHz (the fine tune)
//
// Values in Hz, m and dBm, within the limits the Settings tab shows (LFL..LFH, OPSL..OPSH,
// +-FTFR); MIN and MAX are those limits, DEF the middle of the tuning range, the lowest
// power and no fine tune. A set is one transaction: the output check, the writes and
// their read-back, which goes into the store as the tab's Update leaves it.

#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"

namespace lorvex::remote {

// `access` outlives the table's clients.
void bindSourceCommands(CommandTable& table, const ConsoleAccess& access);

}  // namespace lorvex::remote
