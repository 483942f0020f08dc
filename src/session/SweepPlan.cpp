/*
 * Turns a mode and plain numbers into values on the mode's grid, judges a finished plan against
 * the laser described in the parameter store, and lays out the order of its steps. stepValues and
 * listValues produce what goes into Plan::values, checkPlan compares those values and the readings
 * with the store, and stepOrder expands them into the run. Nothing is remembered between calls:
 * limits are taken from the store each time, so a plan accepted earlier may not suit a store that
 * has changed since. Problems come back as text rather than as exceptions.
 */
#include "session/SweepPlan.h"

#include <algorithm>
#include <cmath>

#include "link/NumberText.h"
#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "session/CsvTable.h"
#include "session/LaserLimits.h"
#include "session/MeasurementSet.h"
#include "session/SilkJumpLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex::session::sweep {

namespace {

// modes() hands out the rows in this order and info() falls back to the first one, so moving a row
// changes behaviour. The resolution sets both the rounding in onGrid and the tolerance at the stop
// in stepValues.
constexpr ModeInfo kModes[] = {
    {Mode::Frequency, "freq", "frequency", "GHz", 0.1, "Frequency"},
    {Mode::Channel, "channel", "channel", "", 1, "Channel"},
    {Mode::FineTune, "ftf", "ftf", "GHz", 0.001, "Fine tune (FTF)"},
    {Mode::SilkJump, "silk", "silk_channel", "", 1, "Silk Jump channel"},
    // Not "power": the readings' column of the laser's output power has that name.
    {Mode::Power, "power", "power_set", "dBm", 0.01, "Power"},
};

// The last channel a jump can select (0x4000 + n).
constexpr long long kMaxJumpChannel = 0x3FFF;

// Rounds to the nearest whole multiple of the mode's resolution, halves away from zero: a fine
// tune of 0.1234 GHz gives llround(123.4) = 123 and so 0.123.
double onGrid(Mode mode, double value) {
  const double r = info(mode).resolution;
  return static_cast<double>(std::llround(value / r)) * r;
}

std::string text(double value) { return csv::number(value); }

std::string withUnit(Mode mode, double value) {
  const std::string unit = info(mode).unit;
  return text(value) + (unit.empty() ? "" : " " + unit);
}

std::optional<long long> whole(const Parameters& p, const char* key) { return p.Get_Parameter(key).asInt(); }

// Why `value` does not suit the laser; empty when it does.
std::string outsideLimits(Mode mode, double value, const LaserLimits& l, const Parameters& p) {
  const char* name = info(mode).name;
  const auto outside = [&](double low, double high, const char* which) {
    return std::string(name) + " " + withUnit(mode, value) + " is outside the laser's " + text(low) + " to " +
           withUnit(mode, high) + " (" + which + ")";
  };
  switch (mode) {
    case Mode::Frequency: {
      // The comparison is made in whole tenths of a GHz, so the binary error of a value such as
      // 193100.1 cannot push it past a limit it equals.
      const long long tenths = std::llround(value * 10);
      if (tenths < l.lowTenths || tenths > l.highTenths)
        return outside(l.lowTenths / 10.0, l.highTenths / 10.0, "LFL to LFH");
      return {};
    }
    case Mode::Channel: {
      const long long channel = std::llround(value);
      // The channel's frequency is worked out in tenths of a GHz: with FCF at 191.5 and a grid of
      // 500, channel 3 lies at 1915000 + 2 * 500 = 1916000, that is 191600 GHz. The grid is
      // signed, so higher channels may lie at lower frequencies.
      const long long grid = toSigned16(static_cast<long>(whole(p, keys::Grid).value_or(0)));
      const long long first = std::llround(p.Get_Parameter(keys::FCF).asNumber().value_or(0) * 1e4);
      const long long tenths = first + (channel - 1) * grid;
      if (channel < 1 || channel > 0xFFFF || tenths < l.lowTenths || tenths > l.highTenths)
        return std::string(name) + " " + text(value) + " lies outside the laser's LFL to LFH (" +
               text(l.lowTenths / 10.0) + " to " + text(l.highTenths / 10.0) + " GHz) on its grid of " +
               text(grid / 10.0) + " GHz from " + text(first / 10.0) + " GHz";
      return {};
    }
    case Mode::FineTune: {
      const long long mhz = std::llround(value * 1000);
      if (mhz < -l.fineMHz || mhz > l.fineMHz) return outside(-l.fineMHz / 1000.0, l.fineMHz / 1000.0, "+-FTFR");
      return {};
    }
    case Mode::SilkJump: {
      const long long channel = std::llround(value);
      const long long count = whole(p, keys::SilkJump_Count).value_or(0);
      // Channels count from 0, so the count itself is already refused; a missing count reads as 0
      // and refuses every channel.
      if (channel < 0 || channel >= count || channel > kMaxJumpChannel)
        return std::string(name) + " " + text(value) + " is not a channel of the downloaded table (0 to " +
               text(static_cast<double>(count - 1)) + ")";
      return {};
    }
    case Mode::Power: {
      const long long hundredths = std::llround(value * 100);
      if (hundredths < l.powerLow || hundredths > l.powerHigh)
        return outside(l.powerLow / 100.0, l.powerHigh / 100.0, "OPSL to OPSH");
      return {};
    }
  }
  return {};
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += separator;
    out += w;
  }
  return out;
}

}  // namespace

std::span<const ModeInfo> modes() { return kModes; }

const ModeInfo& info(Mode mode) {
  for (const ModeInfo& m : kModes)
    if (m.mode == mode) return m;
  // Reached only for a Mode value that has no row; callers get a usable reference instead of
  // having to test for none.
  return kModes[0];
}

std::optional<Mode> modeNamed(std::string_view name) {
  const std::string wanted = numtext::upper(std::string(name));
  for (const ModeInfo& m : kModes)
    if (numtext::upper(m.name) == wanted) return m.mode;
  return std::nullopt;
}

std::vector<Mode> offeredModes(const Parameters& p) {
  if (measurementSet(SetRule::ByModel, false, p) != MeasurementSet::Laser || !laserLimits(p)) return {};
  std::vector<Mode> offered;
  for (const ModeInfo& m : kModes) {
    // With a grid of 0 every channel would fall on the first channel's frequency, so there would
    // be nothing to step.
    if (m.mode == Mode::Channel && toSigned16(static_cast<long>(whole(p, keys::Grid).value_or(0))) == 0) continue;
    if (m.mode == Mode::SilkJump && !(silkJumpTabShown(p) && whole(p, keys::SilkJump_Count).value_or(0) > 0)) continue;
    offered.push_back(m.mode);
  }
  return offered;
}

Values stepValues(Mode mode, double start, double stop, double step) {
  Values v;
  // Must come before the arithmetic: a NaN count is not greater than kMaxSteps, so it would pass
  // that check and reach the cast to an integer.
  if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step)) {
    v.problem = "start, stop and step must be numbers";
    return v;
  }
  const double span = stop - start;
  // Start equal to stop passes with a step of either sign; otherwise span and step must have the
  // same sign.
  if (step == 0 || (span != 0 && (span > 0) != (step > 0))) {
    v.problem =
        "the step must lead from the start to the stop (not 0, and negative when the stop lies below the start)";
    return v;
  }
  // Half a grid step, signed like the step, keeps a stop that division would just miss. For ftf
  // from 0 to 0.3 by 0.1, 0.3 / 0.1 comes out slightly below 3 and would lose the stop; (0.3 +
  // 0.0005) / 0.1 = 3.005 gives 3 + 1 = 4 values.
  const double half = info(mode).resolution / 2 * (step > 0 ? 1 : -1);
  const double count = std::floor((span + half) / step) + 1;
  // Compared as a double and before the loop, because a tiny step can give a count that no integer
  // type holds.
  if (count > static_cast<double>(kMaxSteps)) {
    v.problem = "more than " + std::to_string(kMaxSteps) + " values; take a larger step";
    return v;
  }
  // Each value is computed from the start, not from the one before, so rounding errors do not add
  // up along the sweep.
  for (long long i = 0; i < static_cast<long long>(count); ++i)
    v.values.push_back(onGrid(mode, start + static_cast<double>(i) * step));
  return v;
}

Values listValues(Mode mode, const std::vector<double>& values) {
  Values v;
  if (values.empty()) v.problem = "the list holds no value";
  if (values.size() > kMaxSteps) v.problem = "more than " + std::to_string(kMaxSteps) + " values";
  if (!v.problem.empty()) return v;
  for (double x : values) {
    if (!std::isfinite(x)) {
      v.problem = "every value must be a number";
      // Values already taken are dropped, so a result with a problem never carries part of a list.
      v.values.clear();
      return v;
    }
    v.values.push_back(onGrid(mode, x));
  }
  return v;
}

std::vector<StepAt> stepOrder(const Plan& plan) {
  std::vector<double> way = plan.values;
  // The way back starts one before the far end, so that value runs once; a single value has no way
  // back and is left alone.
  if (plan.twoWay && way.size() > 1) way.insert(way.end(), plan.values.rbegin() + 1, plan.values.rend());
  std::vector<StepAt> order;
  // The index runs on across cycles: values 1 2 3 two-way make 5 steps a cycle, so index 5 is the
  // first step of cycle 1. Cycles below 1 give an empty order.
  for (int cycle = 0; cycle < plan.cycles; ++cycle)
    for (double value : way) order.push_back({static_cast<int>(order.size()), cycle, value});
  return order;
}

std::vector<std::string> defaultReadings(const Parameters& parameters) {
  std::vector<std::string> keys;
  for (const channels::Channel* row : Measurements::laserChannels(parameters))
    // By key: the laser's set holds a copy of the NOP row, not the row itself.
    if (row->key != channels::nop().key) keys.push_back(row->key);
  return keys;
}

std::string checkPlan(const Plan& plan, const Parameters& p) {
  const std::vector<Mode> offered = offeredModes(p);
  const auto limits = laserLimits(p);
  if (offered.empty() || !limits) return "the connected device is no laser whose limits are known: nothing to sweep";
  // The mode is settled before any value is tested, since the limit checks for channel and silk
  // make sense only with a grid and a table.
  if (std::find(offered.begin(), offered.end(), plan.mode) == offered.end()) {
    std::vector<std::string> names;
    for (Mode m : offered) names.push_back(info(m).name);
    std::string why = std::string("this laser does not offer ") + info(plan.mode).name + " steps";
    if (plan.mode == Mode::SilkJump) why += " (an LXTR700 with a downloaded Silk Jump table does)";
    return why + "; it offers " + joined(names, ", ");
  }
  if (plan.values.empty()) return "the sweep has no values";
  if (plan.cycles < 1) return "cycles must be 1 or more";
  // The product is taken in double so that a large cycle count cannot overflow. It is an upper
  // bound for two-way plans: 3 values over 2 cycles count as 12, while stepOrder makes 10.
  const double steps = static_cast<double>(plan.values.size()) * (plan.twoWay ? 2 : 1) * plan.cycles;
  if (steps > static_cast<double>(kMaxSteps)) return "more than " + std::to_string(kMaxSteps) + " steps";
  if (plan.dwell.count() < 0) return "the dwell cannot be negative";
  for (double v : plan.values)
    if (std::string why = outsideLimits(plan.mode, v, *limits, p); !why.empty()) return why;
  const auto rows = Measurements::laserChannels(p);
  for (const std::string& key : plan.readings) {
    if (channels::find(rows, key)) continue;
    std::vector<std::string> keys;
    for (const channels::Channel* row : rows) keys.push_back(row->key);
    return "no channel \"" + key + "\" on this laser; it has " + joined(keys, ", ");
  }
  return {};
}

std::string describe(const Plan& plan) {
  const ModeInfo& m = info(plan.mode);
  std::string line =
      std::string(m.name) + ": " + std::to_string(plan.values.size()) + " value" + (plan.values.size() == 1 ? "" : "s");
  // The first and last values in running order, not the smallest and largest; an unsorted list
  // shows its two ends.
  if (!plan.values.empty())
    line += " from " + text(plan.values.front()) + " to " + withUnit(plan.mode, plan.values.back());
  line += plan.twoWay ? ", two-way" : ", one-way";
  line += ", " + std::to_string(plan.cycles) + (plan.cycles == 1 ? " cycle" : " cycles");
  line += ", dwell " + text(static_cast<double>(plan.dwell.count()) / 1000) + " s";
  line += "; reading " + (plan.readings.empty() ? std::string("nothing") : joined(plan.readings, ","));
  return line;
}

}  // namespace lorvex::session::sweep
