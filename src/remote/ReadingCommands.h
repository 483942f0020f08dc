#pragma once
// The readings of the connected device, from the channel table of its family (the rows
// its polling reads, measurement/Channels.h), each named by its row's key:
//
//   :READ[:SCALar]? "power"    a fresh reading: the row's register read in one transaction
//   :FETCh[:SCALar]? "power"   the value the polling read last; no wire traffic
//   :READ:CATalog?             the keys of the family's rows, quoted, by commas
//
// A reading the device did not answer is an error (-240 for :READ?, -230 for :FETCh?,
// also before its first poll), never a number the device did not send. A key that is
// not a row of the family is -224.

#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"

namespace lorvex::remote {

// `access` outlives the table's clients.
void bindReadingCommands(CommandTable& table, const ConsoleAccess& access);

}  // namespace lorvex::remote
