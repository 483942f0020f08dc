/*
 * Binds the laser's frequency, wavelength, power and fine tune to the command table. A table of
 * settings gives each its range, writer and reader; the shared set() and query() do the rest. A
 * set fetches the laser's limits, checks the value, opens a transaction, checks the output where
 * the frequency is concerned, then writes the registers, reads them back and puts what the device
 * reports into the parameter store. A query reads the registers, or answers a bound from the
 * limits alone. Frequency and wavelength share one pair of registers, so both end in tune().
 */
#include "remote/SourceCommands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "link/ITLAConstants.h"
#include "remote/DeviceReplies.h"
#include "remote/InstrumentCommands.h"
#include "remote/ScpiFormat.h"
#include "session/LaserLimits.h"
#include "session/MeasurementSet.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex::remote {

namespace {

constexpr long kLaserOnBit = 0x0008;  // REG_Resena
constexpr double kHzPerTenthGHz = 1e8;

using Limits = session::LaserLimits;

// A value the device holds, or why a client gets none.
struct Read {
  double value = 0;
  Outcome error = {};
};

struct Range {
  double min, max, def;
};

// One setting: its range, how a value in the base unit is written and how it is read.
struct Setting {
  const char* header;
  const char* unit;  // for the messages
  Range (*range)(const Limits&);
  Outcome (*set)(RegisterLink& link, const Limits& limits, double value, Parameters& store);
  Read (*read)(RegisterLink& link, const Limits& limits);
  bool tuning;  // a frequency: only with the output off
};

// A request's value, or the error of a request without an answer.
struct Asked {
  Reply reply;
  int status = 0;
  bool ok = false;
};
Asked ask(RegisterLink& link, int reg, int data = 0, int rw = 0) {
  Asked a{link.ITLA(reg, data, rw), 0, false};
  a.status = link.ITLALastError();
  // `ok` promises a numeric reply that the device did not refuse, so callers may use number()
  // without further tests.
  a.ok = answered(a.reply, a.status) && a.reply.isNumber() && a.status != ITLA_EXERROR;
  return a;
}

// A read the device refused (XE) has no value either.
Outcome readFailed(const Asked& a, int reg) {
  if (answered(a.reply, a.status) && a.status == ITLA_EXERROR) return refused("the read of " + registerText(reg));
  return Outcome::fail(code::kHardware, "no answer to the read of " + registerText(reg));
}

// A write; the error when it did not go through.
std::optional<Outcome> write(RegisterLink& link, int reg, long long word) {
  // The low 16 bits carry a negative word in two's complement: -500 goes out as 0xFE0C. `ok` is
  // not asked below, so a write counts as done even when its reply is no number.
  const Asked a = ask(link, reg, static_cast<int>(word & 0xFFFF), 1);
  if (!answered(a.reply, a.status))
    return Outcome::fail(code::kHardware, "no answer to the write of " + registerText(reg));
  if (a.status == ITLA_EXERROR) return refused("the write of " + registerText(reg));
  return std::nullopt;
}

// ---- frequency and wavelength: FCF1 (THz) and FCF2 (0.1 GHz) ----

double hzOfTenths(long long tenths) { return static_cast<double>(tenths) * kHzPerTenthGHz; }

Range frequencyRange(const Limits& l) {
  // The default is the middle of the range in whole steps: limits of 1911000 and 1961001 give
  // 1936000, the odd half dropped.
  return {hzOfTenths(l.lowTenths), hzOfTenths(l.highTenths), hzOfTenths((l.lowTenths + l.highTenths) / 2)};
}

// The set frequency in 0.1 GHz, read as one pair.
std::optional<long long> readTenths(RegisterLink& link, Outcome& error) {
  const Asked thz = ask(link, REG_Fcf1);
  if (!thz.ok) {
    error = readFailed(thz, REG_Fcf1);
    return std::nullopt;
  }
  const Asked frac = ask(link, REG_Fcf2);
  if (!frac.ok) {
    error = readFailed(frac, REG_Fcf2);
    return std::nullopt;
  }
  // FCF1 counts whole THz, each 10000 steps of 0.1 GHz: 193 and 4125 give 1934125, which is
  // 193.4125 THz.
  return static_cast<long long>(thz.reply.number()) * 10000 + frac.reply.number();
}

// Takes the frequency in steps of 0.1 GHz, splits it over the two registers and reads both back,
// so the store gets what the device holds rather than what was asked. When a step fails it returns
// at once and the store keeps its old values.
Outcome tune(RegisterLink& link, const Limits& l, long long tenths, Parameters& store) {
  // The detail is left empty on purpose of the caller's message: set() sees that and fills in the
  // value and the range in the setting's own unit.
  if (tenths < l.lowTenths || tenths > l.highTenths) return Outcome::fail(code::kDataOutOfRange);
  if (auto e = write(link, REG_Fcf1, tenths / 10000)) return *e;
  if (auto e = write(link, REG_Fcf2, tenths % 10000)) return *e;
  Outcome error;
  const auto now = readTenths(link, error);
  if (!now) return error;
  // What the Settings tab's Update leaves in the store after its writes.
  store.Add_Parameter(keys::FCF1, static_cast<long>(*now / 10000));
  store.Add_Parameter(keys::FCF2, static_cast<long>(*now % 10000));
  store.Add_Parameter(keys::FCF,
                      frequencyFromRegisters(static_cast<long>(*now / 10000), static_cast<long>(*now % 10000)));
  return Outcome::done();
}

Outcome setFrequency(RegisterLink& link, const Limits& l, double hz, Parameters& store) {
  // Truncated to the register's 0.1 GHz as the tab's entry is (193.41255 THz writes
  // 4125), once what binary floating point added below 0.01 GHz is rounded off.
  const long long hundredths = std::llround(hz / (kHzPerTenthGHz / 10));
  return tune(link, l, hundredths / 10, store);
}

Read readFrequency(RegisterLink& link, const Limits&) {
  Read r;
  // On a failed read readTenths fills `r.error` and the value stays 0.
  if (const auto tenths = readTenths(link, r.error)) r.value = hzOfTenths(*tenths);
  return r;
}

// `l.c` divided by THz gives nanometres, so it is in nm times THz. The frequency must not be 0;
// readWavelength checks that first.
double metresOf(double hz, const Limits& l) { return l.c / (hz / 1e12) * 1e-9; }

Range wavelengthRange(const Limits& l) {
  const Range f = frequencyRange(l);
  // The ends swap, since the highest frequency has the shortest wavelength.
  return {metresOf(f.max, l), metresOf(f.min, l), metresOf(f.def, l)};
}

Outcome setWavelength(RegisterLink& link, const Limits& l, double metres, Parameters& store) {
  // Written as a negation so that NaN fails as well as zero and negative values; the division
  // below needs a positive wavelength.
  if (!(metres > 0)) return Outcome::fail(code::kDataOutOfRange);
  // The nearest step of the frequency grid; a wavelength within its limits stays within
  // the frequency's.
  long long tenths = std::llround(l.c / (metres * 1e9) * 1e4);
  const Range w = wavelengthRange(l);
  if (metres >= w.min * (1 - 1e-12) && metres <= w.max * (1 + 1e-12))
    tenths = std::clamp(tenths, l.lowTenths, l.highTenths);
  return tune(link, l, tenths, store);
}

Read readWavelength(RegisterLink& link, const Limits& l) {
  Read r = readFrequency(link, l);
  if (r.error.ok()) {
    // Checked before the conversion, which would divide by zero.
    if (r.value <= 0) return {0, Outcome::fail(code::kHardware, "the laser holds no frequency")};
    r.value = metresOf(r.value, l);
  }
  return r;
}

// ---- power: REG_Power in 0.01 dBm, signed ----

Range powerRange(const Limits& l) { return {l.powerLow / 100.0, l.powerHigh / 100.0, l.powerLow / 100.0}; }

Outcome setPower(RegisterLink& link, const Limits& l, double dBm, Parameters& store) {
  if (!std::isfinite(dBm)) return Outcome::fail(code::kDataOutOfRange);
  // Rounded to 0.001 dBm, then cut towards zero to the register's 0.01: 13.129 becomes 13129 and
  // then 1312, and -5.005 becomes -500. The first rounding keeps a value such as 13.12 from losing
  // a step to binary floating point.
  const long long word = std::llround(dBm * 1000) / 10;
  if (word < l.powerLow || word > l.powerHigh) return Outcome::fail(code::kDataOutOfRange);
  if (auto e = write(link, REG_Power, word)) return *e;
  const Asked now = ask(link, REG_Power);
  if (!now.ok) return readFailed(now, REG_Power);
  store.Add_Parameter(keys::SetPower, now.reply.number());
  return Outcome::done();
}

Read readPower(RegisterLink& link, const Limits&) {
  const Asked now = ask(link, REG_Power);
  if (!now.ok) return {0, readFailed(now, REG_Power)};
  // The reply is the raw 16-bit word, so 65036 must become -500 before the scaling gives -5 dBm.
  return {toSigned16(now.reply.number()) / 100.0, {}};
}

// ---- fine tune: REG_Ftf in MHz, signed ----

Range fineRange(const Limits& l) { return {-l.fineMHz * 1e6, l.fineMHz * 1e6, 0}; }

Outcome setFine(RegisterLink& link, const Limits& l, double hz, Parameters& store) {
  // Rounded to 0.1 MHz, then cut towards zero to whole MHz: 12.39 MHz gives 124 and then 12, and
  // -12.5 MHz gives -12.
  const long long mhz = std::llround(hz / 1e5) / 10;
  if (mhz < -l.fineMHz || mhz > l.fineMHz) return Outcome::fail(code::kDataOutOfRange);
  if (auto e = write(link, REG_Ftf, mhz)) return *e;
  const Asked now = ask(link, REG_Ftf);
  if (!now.ok) return readFailed(now, REG_Ftf);
  store.Add_Parameter(keys::FTF, toSigned16(now.reply.number()));
  return Outcome::done();
}

Read readFine(RegisterLink& link, const Limits&) {
  const Asked now = ask(link, REG_Ftf);
  if (!now.ok) return {0, readFailed(now, REG_Ftf)};
  // The word is signed here too; without the conversion a negative offset would read as a large
  // positive one.
  return {toSigned16(now.reply.number()) * 1e6, {}};
}

const Setting kSettings[] = {
    {"[:SOURce]:FREQuency[:CW]", "Hz", frequencyRange, setFrequency, readFrequency, true},
    {"[:SOURce]:WAVelength[:CW]", "m", wavelengthRange, setWavelength, readWavelength, true},
    {"[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]", "dBm", powerRange, setPower, readPower, false},
    {"[:SOURce]:FREQuency:FINE", "Hz", fineRange, setFine, readFine, false},
};

// Replaces a bound named in the request by its value for the connected laser; a plain number
// passes through.
double chosen(const Argument& a, const Range& r) {
  switch (a.bound) {
    case Bound::Min:
      return r.min;
    case Bound::Max:
      return r.max;
    case Bound::Def:
      return r.def;
    case Bound::None:
      break;
  }
  return a.value;
}

// The laser's limits, or why the rows cannot serve this device.
struct Checked {
  std::optional<Limits> limits;
  Outcome error;
};
// Asked anew for each command, so the answer follows the device connected at that moment. The
// tests go from general to particular: a device at all, then a laser, then limits that can be read
// from the parameters.
Checked laserLimits(const ConsoleAccess& access) {
  if (!access.registerDevice()) return {std::nullopt, noDevice()};
  const Parameters& p = access.parameters;
  if (session::measurementSet(session::SetRule::ByModel, false, p) != session::MeasurementSet::Laser)
    return {std::nullopt, Outcome::fail(code::kHardwareMissing, "the connected device is no laser source")};
  auto l = session::laserLimits(p);
  if (!l) return {std::nullopt, Outcome::fail(code::kHardwareMissing, "the laser's limits are not known yet")};
  return {l, {}};
}

Outcome outOfRange(const Setting& s, double value, const Range& r) {
  return Outcome::fail(code::kDataOutOfRange, formatReal(value) + " " + s.unit + " is outside " + formatReal(r.min) +
                                                  " to " + formatReal(r.max) + " " + s.unit);
}

Outcome set(const ConsoleAccess& access, const Setting& s, Call& c) {
  const Checked checked = laserLimits(access);
  if (!checked.limits) return checked.error;
  const Limits& l = *checked.limits;
  const Range r = s.range(l);
  const double value = chosen(c.arguments[0], r);
  // Refused before any request; the register's own grid is checked again on the way.
  const double slack = 1e-12 * std::max(std::fabs(r.min), std::fabs(r.max));
  if (!(value >= r.min - slack && value <= r.max + slack)) return outOfRange(s, value, r);
  Outcome outcome;
  {
    // The output check, the writes and the read-back share this one transaction, which lasts until
    // the closing brace.
    const auto link = access.transaction(c.client.address());
    if (s.tuning) {
      // Only settings marked `tuning` are held back by a running output; power and fine tune may
      // change while the laser is on.
      const Asked output = ask(*link, REG_Resena);
      if (!output.ok) return noAnswer(access);
      if (output.reply.number() & kLaserOnBit)
        return Outcome::fail(code::kSettingsConflict,
                             "the frequency is set only with the output off, as on the Settings tab; send "
                             ":OUTPut OFF first");
    }
    outcome = s.set(*link, l, value, access.parameters);
  }
  // A setter that refuses on the register's grid gives no text, as it may count in other units;
  // the message is made here from the value the client meant.
  if (outcome.error.code == code::kDataOutOfRange && outcome.error.detail.empty()) return outOfRange(s, value, r);
  // When the device is gone after the failure, the answer is about the device rather than one
  // register.
  if (outcome.error.code == code::kHardware && !access.registerDevice()) return noAnswer(access);
  // Outside the transaction: the window's refresh makes requests of its own.
  if (access.changed) access.changed();
  return outcome;
}

Outcome query(const ConsoleAccess& access, const Setting& s, Call& c) {
  const Checked checked = laserLimits(access);
  if (!checked.limits) return checked.error;
  const Range r = s.range(*checked.limits);
  // A bound in the query, such as `POW? MAX`, is answered from the limits without a request to the
  // laser.
  if (c.arguments[0].given) return Outcome::answer(formatReal(chosen(c.arguments[0], r)));
  Read read;
  {
    const auto link = access.transaction(c.client.address());
    // The result is copied out so that the link is released before the answer is built.
    read = s.read(*link, *checked.limits);
  }
  if (!read.error.ok()) return access.registerDevice() ? read.error : noAnswer(access);
  return Outcome::answer(formatReal(read.value));
}

}  // namespace

// Gives each setting one handler for its set form and one for its query form. The handlers keep
// references: `s` points into the static table and lasts, but `access` must outlive the rows bound
// here.
void bindSourceCommands(CommandTable& table, const ConsoleAccess& access) {
  for (const Setting& s : kSettings) {
    bindRow(table, s.header, Form::Set, [&access, &s](Call& c) { return set(access, s, c); });
    bindRow(table, s.header, Form::Query, [&access, &s](Call& c) { return query(access, s, c); });
  }
}

}  // namespace lorvex::remote
