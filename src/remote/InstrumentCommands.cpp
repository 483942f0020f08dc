#include "remote/InstrumentCommands.h"

namespace lorvex::remote {

namespace {

Outcome unbound(Call&) { return Outcome::fail(code::kHardwareMissing, "not bound to a device"); }

const ParamShape kRegister{ParamKind::Whole, false, 0, 0xFF};
const ParamShape kData{ParamKind::Whole, false, 0, 0xFFFF};
const ParamShape kChannel{ParamKind::Text};
const ParamShape kLimitAsked{ParamKind::Limit, true};

// A setting of the source: a value in its unit or a limit; the query reads it or a limit.
void addSetting(CommandTable& table, const char* header, ParamKind kind) {
  table.add({.header = header,
             .set = CommandForm{{{kind}}, unbound},
             .query = CommandForm{{kLimitAsked}, unbound},
             .write = true,
             .device = true});
}

}  // namespace

void addInstrumentCommands(CommandTable& table) {
  addSetting(table, "[:SOURce]:FREQuency[:CW]", ParamKind::Frequency);
  addSetting(table, "[:SOURce]:FREQuency:FINE", ParamKind::Frequency);
  addSetting(table, "[:SOURce]:WAVelength[:CW]", ParamKind::Wavelength);
  addSetting(table, "[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]", ParamKind::Power);
  table.add({.header = ":OUTPut[:STATe]",
             .set = CommandForm{{{ParamKind::Boolean}}, unbound},
             .query = CommandForm{{}, unbound},
             .write = true,
             .device = true,
             .protection = protection::kOutputOn});
  table.add({.header = ":READ[:SCALar]", .query = CommandForm{{kChannel}, unbound}, .device = true});
  table.add({.header = ":FETCh[:SCALar]", .query = CommandForm{{kChannel}, unbound}});
  table.add({.header = ":READ:CATalog", .query = CommandForm{{}, unbound}});
  table.add({.header = ":ITLA:REGister",
             .set = CommandForm{{kRegister, kData}, unbound},
             .query = CommandForm{{kRegister}, unbound},
             .write = true,
             .device = true,
             .protection = protection::kRawWrite});
  table.add({.header = ":ITLA:AEA", .query = CommandForm{{kRegister}, unbound}, .device = true});
}

}  // namespace lorvex::remote
