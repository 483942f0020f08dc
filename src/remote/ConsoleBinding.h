#pragma once
// The whole command tree bound to the console: the common rows (*IDN? from the
// identification the DeviceID tab shows, *RST turning the output off, *OPC? waiting
// for the pending flags) and the instrument's rows (SourceCommands, OutputCommands,
// ReadingCommands, RegisterCommands). Every row that reaches the device does so in
// transactions of the router marked with the client.

#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"
#include "remote/WriteLock.h"

namespace lorvex::remote {

// Adds every row to `table` and binds it; `lock`, `token` and `access` outlive the table's clients.
void bindConsole(CommandTable& table, WriteLock& lock, const AccessToken& token, const ConsoleAccess& access);

// *IDN?'s answer from the store: "maker,model,serial,release" (a comma inside a field
// becomes ';', so the four fields stay four).
Outcome identification(const ConsoleAccess& access);

}  // namespace lorvex::remote
