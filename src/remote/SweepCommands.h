#pragma once
// The sweep's rows bound to a SweepControl, named as benchtop sources name them:
//
//   [:SOURce]:WAVelength:SWEep:MODE FREQuency|CHANnel|FTF|SILK|POWer    ?  short form
//        what is stepped (SweepPlan.h); a change clears STARt, STOP and STEP, whose unit
//        it decides
//   [:SOURce]:WAVelength:SWEep:STARt|STOP|STEP value                    ?  in the base unit
//        FREQ and FTF in Hz (or with HZ, GHZ, THZ...), POW in dBm (STEP in dB), CHAN and
//        SILK a channel number without a unit; 9.91E+37 for one not set
//   [:SOURce]:WAVelength:SWEep:DWELl seconds                           ?  after each step
//   [:SOURce]:WAVelength:SWEep:CYCLes n (1..100000)                    ?
//   [:SOURce]:WAVelength:SWEep:REPeat ONEWay|TWOWay                    ?
//   [:SOURce]:WAVelength:SWEep:READings "power,lasertemp"              ?  channel keys (:READ:CAT?);
//        "" for the laser's set without NOP
//   [:SOURce]:WAVelength:SWEep[:STATe] 1|0     starts (the laser's limits and its output
//        checked first: -221 says why not) or stops after the step in flight     ?  1|0
//   [:SOURce]:WAVelength:SWEep:PROGress?       done,total,seconds left (9.91E+37 unknown)
//   [:SOURce]:WAVelength:SWEep:RESult?         how the last sweep ended, quoted; "" before
//   :READ:DATA?                the steps logged since this client's last :READ:DATA?, at
//        most kDataSteps: for each step index,cycle,value,elapsed_s,outcome then one field
//        per reading, all numbers, one line; outcome 0 done, 1 refused, 2 not settled,
//        3 no reply; a reading with no answer 9.91E+37; the value in the base unit above
//   :READ:DATA:COLumns?        those fields' names, quoted: "index","cycle","ftf [Hz]",...
//
// The set forms are writes (the write lock applies); while a sweep runs its settings
// are refused with -221. The sweep runs on its own thread: the client that starts it is
// answered once it started.

#include <cstddef>

#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"
#include "remote/SweepControl.h"

namespace lorvex::remote {

// At most this many steps in one :READ:DATA? answer; the rest come with the next.
inline constexpr std::size_t kDataSteps = 500;

// `sweep` and `access` outlive the table's clients.
void bindSweepCommands(CommandTable& table, SweepControl& sweep, const ConsoleAccess& access);

}  // namespace lorvex::remote
