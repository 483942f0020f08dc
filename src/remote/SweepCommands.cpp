/*
 * Turns console text into SweepControl calls and the sweep's state back into reply text. A set
 * handler converts and checks its argument, then edits the settings through changed(), which
 * reports the refusal during a running sweep. Values are held in the engine's unit, so
 * engineUnit() converts on the way in and baseUnit() on the way out, both by the mode; the mode
 * therefore has to be set before start, stop and step. readData() and columns() build the same
 * field order separately, so a change to one needs the same change in the other.
 */
#include "remote/SweepCommands.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "remote/DeviceReplies.h"
#include "remote/ScpiFormat.h"
#include "remote/Units.h"
#include "session/ReplyText.h"

namespace lorvex::remote {

namespace {

namespace sweep = session::sweep;
using sweep::Mode;

// Divides on the way in and multiplies on the way out: a client's 5 MHz is 5e6 Hz and is held as
// 0.005.
constexpr double kHzPerGHz = 1e9;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The SCPI words of each mode, long form with its short part in capitals.
struct ModeWord {
  Mode mode;
  const char* shortForm;
  const char* longForm;
};
// Serves both directions: setMode() accepts either word, shortWord() answers the first. The
// comparison is exact, so a mode without a row here cannot be selected.
constexpr ModeWord kModeWords[] = {
    {Mode::Frequency, "FREQ", "FREQUENCY"}, {Mode::Channel, "CHAN", "CHANNEL"}, {Mode::FineTune, "FTF", "FTF"},
    {Mode::SilkJump, "SILK", "SILK"},       {Mode::Power, "POW", "POWER"},
};

const char* shortWord(Mode mode) {
  for (const ModeWord& w : kModeWords)
    if (w.mode == mode) return w.shortForm;
  return "";
}

bool tuning(Mode mode) { return mode == Mode::Frequency || mode == Mode::FineTune; }

// The engine's unit (GHz, dBm, a number) from what the client wrote; none, with the error.
std::optional<double> engineUnit(Mode mode, const Argument& a, bool isStep, Outcome& error) {
  if (tuning(mode)) {
    const auto hz = inBaseUnit(Quantity::Frequency, a.value, a.text);
    if (!hz) error = Outcome::fail(code::kInvalidSuffix, "HZ, KHZ, MHZ, GHZ or THZ expected");
    return hz ? std::optional<double>(*hz / kHzPerGHz) : std::nullopt;
  }
  if (mode == Mode::Power) {
    // A step of power is a ratio: dB, not an absolute power.
    if (isStep) {
      // The number is kept as written, because inBaseUnit() would turn a ratio into a level: 1 MW
      // becomes 0 dBm, which is no step size.
      if (a.text.empty() || a.text == "DB") return a.value;
      error = Outcome::fail(code::kInvalidSuffix, "a power step is in dB");
      return std::nullopt;
    }
    const auto dbm = inBaseUnit(Quantity::Power, a.value, a.text);
    // Zero or negative watts come back as minus infinity. The suffix was understood in that case,
    // so the error is out of range and not an invalid suffix.
    if (!dbm || !std::isfinite(*dbm)) {
      error = Outcome::fail(dbm ? code::kDataOutOfRange : code::kInvalidSuffix, "DBM, W, MW or UW expected");
      return std::nullopt;
    }
    return dbm;
  }
  if (!a.text.empty()) {
    error = Outcome::fail(code::kInvalidSuffix, "a channel number takes no unit");
    return std::nullopt;
  }
  return a.value;
}

double baseUnit(Mode mode, double value) { return tuning(mode) ? value * kHzPerGHz : value; }

std::string baseUnitName(Mode mode) {
  if (tuning(mode)) return "Hz";
  return mode == Mode::Power ? "dBm" : "";
}

// A settings change, refused while a sweep runs.
Outcome changed(SweepControl& sweep, const std::function<void(SweepControl::Settings&)>& edit) {
  if (sweep.change(edit)) return Outcome::done();
  return Outcome::fail(code::kSettingsConflict, "a sweep runs; its settings change after :SOUR:WAV:SWE 0");
}

Outcome setMode(SweepControl& sweep, Call& c) {
  for (const ModeWord& w : kModeWords) {
    if (c.arguments[0].text != w.shortForm && c.arguments[0].text != w.longForm) continue;
    return changed(sweep, [mode = w.mode](SweepControl::Settings& s) {
      // The stored numbers carry no unit: 0.005 GHz of fine tune would be taken for 0.005 dBm
      // after a switch to power. Naming the mode that is already set keeps them.
      if (s.mode != mode) s.start = s.stop = s.step = std::nullopt;
      s.mode = mode;
    });
  }
  return Outcome::fail(code::kIllegalParameterValue, "FREQuency, CHANnel, FTF, SILK or POWer expected");
}

using Field = std::optional<double> SweepControl::Settings::*;

Outcome setValue(SweepControl& sweep, Call& c, Field field) {
  const Mode mode = sweep.settings().mode;
  Outcome error;
  // Only the step counts as a difference. In power mode it takes DB and refuses DBM, while start
  // and stop take DBM and refuse DB.
  const auto v = engineUnit(mode, c.arguments[0], field == &SweepControl::Settings::step, error);
  if (!v) return error;
  return changed(sweep, [field, v](SweepControl::Settings& s) { s.*field = v; });
}

Outcome queryValue(SweepControl& sweep, Field field) {
  // One copy supplies both the mode and the value, so the unit fits the number even if another
  // client switches the mode meanwhile.
  const SweepControl::Settings s = sweep.settings();
  const std::optional<double> v = s.*field;
  return Outcome::answer(formatReal(v ? baseUnit(s.mode, *v) : kNoValue));
}

std::vector<std::string> keysOf(const std::string& text) {
  std::vector<std::string> keys;
  // The bound is inclusive, and the last part ends at the text's end: "a,b" gives a, then b from 2
  // to 3, then at is 4 and the loop stops. Empty parts are dropped, so "" gives an empty list,
  // which start() replaces with the default readings.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view key = session::trimmed(std::string_view(text).substr(at, comma - at));
    if (!key.empty()) keys.emplace_back(key);
    at = comma + 1;
  }
  return keys;
}

// `field` after a comma, or first.
void append(std::string& list, const std::string& field) {
  if (!list.empty()) list += ',';
  list += field;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) append(out, w);
  return out;
}

// The channel keys, each one the laser has when it is identified (the start checks again).
Outcome setReadings(SweepControl& sweep, const ConsoleAccess& access, Call& c) {
  const std::vector<std::string> keys = keysOf(c.arguments[0].text);
  if (access.registerDevice()) {
    const auto rows = Measurements::laserChannels(access.parameters);
    for (const std::string& key : keys)
      if (!channels::find(rows, key))
        return Outcome::fail(code::kIllegalParameterValue,
                             "no channel \"" + key + "\" on this device; :READ:CATalog? lists them");
  }
  return changed(sweep, [&keys](SweepControl::Settings& s) { s.readings = keys; });
}

// The field names of :READ:DATA?, for the plan that logged them or the one the settings make.
std::vector<std::string> columns(const SweepControl& sweep, const ConsoleAccess& access) {
  const auto plan = sweep.plan();
  const SweepControl::Settings s = sweep.settings();
  // A started sweep's plan goes before the settings, which may have been edited since, while the
  // steps still to be read were logged under the plan.
  const Mode mode = plan ? plan->mode : s.mode;
  std::vector<std::string> readings = plan ? plan->readings : s.readings;
  if (!plan && readings.empty()) readings = sweep::defaultReadings(access.parameters);
  const std::string unit = baseUnitName(mode);
  std::vector<std::string> names{"index", "cycle",
                                 std::string(sweep::info(mode).column) + (unit.empty() ? "" : " [" + unit + "]"),
                                 "elapsed_s", "outcome"};
  const auto rows = Measurements::laserChannels(access.parameters);
  for (const std::string& key : readings) {
    const channels::Channel* row = channels::find(rows, key);
    // A key without a row keeps its place under its bare name, so the names still line up with the
    // readings.
    names.push_back(row && !row->unit.empty() ? key + " [" + row->unit + "]" : key);
  }
  return names;
}

int outcomeCode(sweep::Outcome o) {
  // Clients parse these numbers, so they are spelled out here and do not depend on the
  // enumerators' order.
  switch (o) {
    case sweep::Outcome::Done:
      return 0;
    case sweep::Outcome::Refused:
      return 1;
    case sweep::Outcome::NotSettled:
      return 2;
    case sweep::Outcome::NoReply:
      return 3;
  }
  return 3;
}

Outcome readData(SweepControl& sweep, Call& c) {
  const auto plan = sweep.plan();
  std::string out;
  // Taking the steps moves this client's mark, so they are not answered to it again. Nothing but a
  // comma parts one step from the next: with two readings each step has 5 + 2 = 7 fields, and the
  // client splits the line by that count. With no new steps the answer is empty.
  for (const sweep::Step& step : sweep.unread(c.client.id(), kDataSteps)) {
    const auto add = [&out](const std::string& field) { append(out, field); };
    add(formatWhole(step.index));
    add(formatWhole(step.cycle));
    add(formatReal(baseUnit(plan ? plan->mode : Mode::FineTune, step.value)));
    add(formatReal(step.elapsed));
    add(formatWhole(outcomeCode(step.outcome)));
    for (const auto& r : step.readings) add(formatReal(r.value_or(kNoValue)));
  }
  return Outcome::answer(out);
}

Outcome progress(const SweepControl& sweep) {
  const sweep::Progress p = sweep.progress();
  const double left = p.left ? static_cast<double>(p.left->count()) / 1000 : kNoValue;
  return Outcome::answer(formatWhole(p.done) + "," + formatWhole(p.total) + "," + formatReal(left));
}

}  // namespace

void bindSweepCommands(CommandTable& table, SweepControl& sweep, const ConsoleAccess& access) {
  using S = SweepControl::Settings;
  // Binds both forms under one header. An empty set handler leaves the row with its query alone,
  // as for :PROGress and :RESult.
  const auto row = [&table](const char* node, Handler set, Handler query) {
    const std::string header = std::string("[:SOURce]:WAVelength:SWEep") + node;
    if (set) bindRow(table, header, Form::Set, std::move(set));
    bindRow(table, header, Form::Query, std::move(query));
  };
  row(
      ":MODE", [&sweep](Call& c) { return setMode(sweep, c); },
      [&sweep](Call&) { return Outcome::answer(shortWord(sweep.settings().mode)); });
  // The three rows differ only in the member pointer. Each handler keeps a copy, since the loop's
  // variables are gone when a client calls it.
  for (const auto& [node, field] : {std::pair{":STARt", &S::start}, {":STOP", &S::stop}, {":STEP", &S::step}})
    row(
        node, [&sweep, f = field](Call& c) { return setValue(sweep, c, f); },
        [&sweep, f = field](Call&) { return queryValue(sweep, f); });
  row(
      ":DWELl",
      [&sweep](Call& c) {
        const double seconds = c.arguments[0].value;
        // The negated test also refuses NaN, which fails both comparisons. An accepted value is
        // rounded to whole milliseconds: 0.25 s is kept as 250 and 0.0004 s as 0.
        if (!(seconds >= 0 && seconds <= 86400)) return Outcome::fail(code::kDataOutOfRange, "a dwell of 0 to 86400 s");
        return changed(sweep, [seconds](S& s) { s.dwell = std::chrono::milliseconds(std::llround(seconds * 1000)); });
      },
      [&sweep](Call&) {
        return Outcome::answer(formatReal(static_cast<double>(sweep.settings().dwell.count()) / 1000));
      });
  row(
      ":CYCLes",
      [&sweep](Call& c) {
        const int n = static_cast<int>(c.arguments[0].whole());
        return changed(sweep, [n](S& s) { s.cycles = n; });
      },
      [&sweep](Call&) { return Outcome::answer(formatWhole(sweep.settings().cycles)); });
  row(
      ":REPeat",
      [&sweep](Call& c) {
        const std::string& w = c.arguments[0].text;
        const bool two = w == "TWOW" || w == "TWOWAY";
        if (!two && w != "ONEW" && w != "ONEWAY")
          return Outcome::fail(code::kIllegalParameterValue, "ONEWay or TWOWay expected");
        return changed(sweep, [two](S& s) { s.twoWay = two; });
      },
      [&sweep](Call&) { return Outcome::answer(sweep.settings().twoWay ? "TWOW" : "ONEW"); });
  row(
      ":READings", [&sweep, &access](Call& c) { return setReadings(sweep, access, c); },
      [&sweep](Call&) { return Outcome::answer(remote::quoted(joined(sweep.settings().readings))); });
  row(
      "[:STATe]",
      [&sweep](Call& c) {
        // The outcome of start() is the answer itself, so a refusal reaches the client with its
        // reason. Switching off succeeds even when no sweep runs.
        if (c.arguments[0].on()) return sweep.start(c.client.address());
        sweep.stop();
        return Outcome::done();
      },
      [&sweep](Call&) { return Outcome::answer(sweep.running() ? "1" : "0"); });
  row(":PROGress", {}, [&sweep](Call&) { return progress(sweep); });
  row(":RESult", {}, [&sweep](Call&) { return Outcome::answer(remote::quoted(sweep.lastMessage())); });
  bindRow(table, ":READ:DATA", Form::Query, [&sweep](Call& c) { return readData(sweep, c); });
  bindRow(table, ":READ:DATA:COLumns", Form::Query, [&sweep, &access](Call&) {
    std::string out;
    for (const std::string& name : columns(sweep, access)) append(out, remote::quoted(name));
    return Outcome::answer(out);
  });
}

}  // namespace lorvex::remote
