/*
 * Declares the instrument's rows in a command table: header, parameters of the set and query
 * forms, and marks for writing, device use and protection. Each form starts with the same
 * placeholder handler, so the shapes of the rows are fixed before a device is bound to them. Rows
 * of like shape go through a helper; the others are written out.
 */
#include "remote/InstrumentCommands.h"

#include <string>

namespace lorvex::remote {

namespace {

// Takes no notice of the call, so one function serves set and query forms alike.
Outcome unbound(Call&) { return Outcome::fail(code::kHardwareMissing, "not bound to a device"); }

// Register numbers fit one byte and their data two, hence the limits 255 and 65535.
const ParamShape kRegister{ParamKind::Whole, false, 0, 0xFF};
const ParamShape kData{ParamKind::Whole, false, 0, 0xFFFF};
const ParamShape kChannel{ParamKind::Text};
// May be left out: FREQ? reads the setting, FREQ? MAX its limit.
const ParamShape kLimitAsked{ParamKind::Limit, true};
const ParamShape kCycles{ParamKind::Whole, false, 1, 100000};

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
  // Unlike :READ, this row carries no device mark, since a polled value needs no wire traffic.
  table.add({.header = ":FETCh[:SCALar]", .query = CommandForm{{kChannel}, unbound}});
  table.add({.header = ":READ:CATalog", .query = CommandForm{{}, unbound}});
  table.add({.header = ":ITLA:REGister",
             .set = CommandForm{{kRegister, kData}, unbound},
             .query = CommandForm{{kRegister}, unbound},
             .write = true,
             .device = true,
             .protection = protection::kRawWrite});
  table.add({.header = ":ITLA:AEA", .query = CommandForm{{kRegister}, unbound}, .device = true});

  // The sweep: settings, start and stop, progress and the logged steps.
  const auto setting = [&table](const char* node, ParamShape shape) {
    // The node completes the header: ":DWELl" gives [:SOURce]:WAVelength:SWEep:DWELl. These rows
    // are writes without a device mark, unlike the settings from addSetting().
    table.add({.header = std::string("[:SOURce]:WAVelength:SWEep") + node,
               .set = CommandForm{{shape}, unbound},
               .query = CommandForm{{}, unbound},
               .write = true});
  };
  setting(":MODE", {ParamKind::Word});
  setting(":STARt", {ParamKind::Amount});
  setting(":STOP", {ParamKind::Amount});
  setting(":STEP", {ParamKind::Amount});
  setting(":DWELl", {ParamKind::Real});
  setting(":CYCLes", kCycles);
  setting(":REPeat", {ParamKind::Word});
  setting(":READings", kChannel);
  // The optional [:STATe] lets WAV:SWE 1 start a sweep. It does not clash with
  // [:SOURce]:WAVelength[:CW], whose forms have no SWEep node.
  table.add({.header = "[:SOURce]:WAVelength:SWEep[:STATe]",
             .set = CommandForm{{{ParamKind::Boolean}}, unbound},
             .query = CommandForm{{}, unbound},
             .write = true,
             .device = true});
  table.add({.header = "[:SOURce]:WAVelength:SWEep:PROGress", .query = CommandForm{{}, unbound}});
  table.add({.header = "[:SOURce]:WAVelength:SWEep:RESult", .query = CommandForm{{}, unbound}});
  table.add({.header = ":READ:DATA", .query = CommandForm{{}, unbound}});
  table.add({.header = ":READ:DATA:COLumns", .query = CommandForm{{}, unbound}});
}

}  // namespace lorvex::remote
