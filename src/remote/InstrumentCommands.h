#pragma once
// The instrument's own rows: the laser source, its output, the readings and raw
// register access. Here are their headers and parameters; their handlers answer -241
// until the console's binding puts its own in with CommandTable::bind.
//
//   [:SOURce]:FREQuency[:CW] f | MIN|MAX|DEF     ? [MIN|MAX|DEF]   Hz       write
//   [:SOURce]:FREQuency:FINE f | MIN|MAX|DEF     ? [MIN|MAX|DEF]   Hz       write (FTF)
//   [:SOURce]:WAVelength[:CW] l | MIN|MAX|DEF    ? [MIN|MAX|DEF]   m        write
//   [:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude] p | MIN|MAX|DEF
//                                                ? [MIN|MAX|DEF]   dBm      write
//   :OUTPut[:STATe] ON|OFF|1|0                   ?                 1|0      write, kOutputOn
//   :READ[:SCALar]? "channel"                    a fresh reading of a channel
//   :FETCh[:SCALar]? "channel"                   the last polled value, no wire traffic
//   :READ:CATalog?                               the channel names, quoted, by commas
//   :ITLA:REGister r,d                           raw register write     write, kRawWrite
//   :ITLA:REGister? r                            value,status
//   :ITLA:AEA? r                                 the AEA string of register r
//   [:SOURce]:WAVelength:SWEep:MODE|STARt|STOP|STEP|DWELl|CYCLes|REPeat|READings
//                                                ?                 the sweep's settings, writes
//   [:SOURce]:WAVelength:SWEep[:STATe] 1|0       ?                 start, stop   write, device
//   [:SOURce]:WAVelength:SWEep:PROGress?, :RESult?, :READ:DATA?, :READ:DATA:COLumns?
//                                                the sweep's progress and steps (SweepCommands.h)

#include "remote/CommandTable.h"

namespace lorvex::remote {

// The settings that may refuse set forms (CommandTable::protect).
namespace protection {
constexpr const char* kOutputOn = "output-on";  // :OUTPut ON
constexpr const char* kRawWrite = "raw-write";  // :ITLA:REGister r,d
}  // namespace protection

void addInstrumentCommands(CommandTable& table);

}  // namespace lorvex::remote
