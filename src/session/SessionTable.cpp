/*
 * Builds the parts of a session CSV that come from the store and from a row: comments, columns and
 * values. sessionColumns() and sessionValues() walk the row in the same order and skip the same
 * Runtime entry, so the nth value belongs to the nth column; a change to one needs the same change
 * in the other. sessionComments() adds its keys in a fixed order, drops those without a value, and
 * picks the settings by measurement set. Nothing is cached: the store is read at each call.
 */
#include "session/SessionTable.h"

#include <span>
#include <string>

#include "measurement/Channels.h"
#include "session/MeasurementSet.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex::session {

namespace {

// The DATA log's column of the time since the set's creation, which the time columns replace.
constexpr char kRuntime[] = "Runtime";

// A store value as a comment's text: numbers in the C locale's notation.
std::optional<std::string> shown(const Parameters& p, const char* key) {
  const Value v = p.Get_Parameter(key);
  if (!v.has_value()) return std::nullopt;
  // Text goes out before any number is tried, so a text value such as 00123 keeps its leading
  // zeros.
  if (v.isText()) return v.text();
  if (v.isBool()) return std::string(v.isTrue() ? "true" : "false");
  if (const auto n = v.asNumber()) return csv::number(*n);
  return v.toString();
}

// A number of the store times `scale`.
std::optional<std::string> scaled(const Parameters& p, const char* key, double scale) {
  const auto n = p.Get_Parameter(key).asNumber();
  if (!n) return std::nullopt;
  return csv::number(*n * scale);
}

// The first match wins, in the order laser, ICR, analog array, so a name that two families share
// gets the earlier one's unit. Null means that none of them has the name.
const std::string* unitOf(const std::string& name) {
  for (const auto family : {channels::laser(), channels::icr(), channels::analogArray()})
    for (const auto& row : family)
      if (row.name == name) return &row.unit;
  return nullptr;
}

}  // namespace

std::vector<csv::Comment> sessionComments(const Parameters& p, const LinkFacts& link, csv::WallClock start) {
  std::vector<csv::Comment> out;
  const auto add = [&out](const char* key, const std::optional<std::string>& value) {
    if (value) out.push_back({key, *value});
  };
  add("console_version", shown(p, keys::VERSION));
  add("manufacturer", shown(p, keys::Manufacturer));
  add("device_model", shown(p, keys::Model));
  add("device_type", shown(p, keys::DeviceType));
  add("serial", shown(p, keys::Serial));
  add("firmware", shown(p, keys::Firmware));
  add("port", link.port);
  if (link.baud) add("baud_rate", std::to_string(*link.baud));
  add("start_time", csv::isoTime(start));
  switch (measurementSet(SetRule::ByModel, false, p)) {
    case MeasurementSet::Laser:
    case MeasurementSet::TextDevice:
      // As Measurements reads it: exactly "TRUE" adds the detail readings.
      add("detail_log", std::string(p.Get_Parameter(keys::DETAILLOG).text() == "TRUE" ? "TRUE" : "FALSE"));
      add("frequency_thz", shown(p, keys::FCF));
      // The store's value times 0.001: 1500 is shown as 1.5 GHz.
      add("fine_tune_ghz", scaled(p, keys::FTF, 0.001));
      // The setpoint is stored as a register word, so it needs converting rather than scaling;
      // without an integer there the key is left out.
      if (const auto word = p.Get_Parameter(keys::SetPower).asInt())
        add("power_setpoint_dbm", csv::number(powerFromRegister(static_cast<long>(*word), true)));
      // The stored grid counts tenths of a GHz: 500 is shown as 50.
      add("grid_ghz", scaled(p, keys::Grid, 0.1));
      add("channel", shown(p, keys::Channel));
      break;
    case MeasurementSet::ICR:
      add("icr_class", shown(p, keys::ICRclass));
      add("pd_voltage_v", shown(p, keys::ICRPDvoltage));
      break;
    case MeasurementSet::AnalogArray:
      add("aa_channels", shown(p, keys::AAChannels));
      add("aa_voa", shown(p, keys::AAVOA));
      break;
  }
  return out;
}

std::vector<csv::Column> sessionColumns(const Measurementlog::Row& row) {
  std::vector<csv::Column> columns;
  columns.reserve(row.size());
  for (const auto& [name, value] : row) {
    if (name == kRuntime) continue;
    const std::string* unit = unitOf(name);
    columns.push_back({name, unit ? *unit : std::string()});
  }
  return columns;
}

std::vector<double> sessionValues(const Measurementlog::Row& row) {
  std::vector<double> values;
  values.reserve(row.size());
  for (const auto& [name, value] : row)
    if (name != kRuntime) values.push_back(value);
  return values;
}

}  // namespace lorvex::session
