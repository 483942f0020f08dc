#pragma once
// The IEEE 488.2 common commands and the system subsystem, as rows of a CommandTable:
//
//   *IDN?                      the identification (open before the token)
//   *RST                       the device's reset (a write)
//   *CLS                       clears this client's error queue and event status
//   *OPC  *OPC?  *WAI          this client's commands run in order, so *OPC? answers 1
//                              once the device's pending operations are done
//   *ESR?  *ESE[?]  *SRE[?]  *STB?
//   :SYSTem:ERRor[:NEXT]?      the oldest error of this client, 0,"No error" when none
//                              (open before the token)
//   :SYSTem:ERRor:COUNt?       how many errors wait
//   :SYSTem:VERSion?           the SCPI version the tree follows
//   :SYSTem:LOCK:REQuest?      1 when this client holds the write lock then, else 0
//   :SYSTem:LOCK:RELease       gives it back
//   :SYSTem:LOCK:OWNer?        "NONE", "LOCAL" or the holder's address
//   :SYSTem:PASSword[:CENable] "token"   SCPI's command for opening protected commands:
//                              the access token of a client from another host (open)
//   :SYSTem:PASSword:STATe?    1 when every command is open to this client

#include <functional>

#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/WriteLock.h"

namespace lorvex::remote {

// What the device side gives the common commands. An empty one: *IDN? gives -241,
// *RST and *OPC? have nothing to do on the device.
struct CommonHooks {
  // *IDN?: "maker,model,serial,release".
  std::function<Outcome()> identify = {};
  // *RST: what the device does, such as turning the output off; the call names the client.
  std::function<Outcome(Call&)> reset = {};
  // *OPC?: returns once the device's pending operations are done (bounded).
  std::function<Outcome(Call&)> waitComplete = {};
};

void addCommonCommands(CommandTable& table, WriteLock& lock, const AccessToken& token, CommonHooks hooks);

}  // namespace lorvex::remote
