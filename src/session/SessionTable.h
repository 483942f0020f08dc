#pragma once
// What a session's CSV says of itself, from the store: the comment block (the console,
// the device, the start and the settings that matter for its readings) and the value
// columns of a DATA log row, with their units from the channel tables. lorvexctl poll
// --csv and the CSV beside the data log are both made of these.

#include <optional>
#include <string>
#include <vector>

#include "measurement/Measurementlog.h"
#include "session/CsvTable.h"

namespace lorvex {
class Parameters;
}

namespace lorvex::session {

// The link a table's rows came over, as far as it is known.
struct LinkFacts {
  std::optional<std::string> port = {};
  std::optional<int> baud = {};
};

// In this order: console_version, manufacturer, device_model, device_type, serial,
// firmware, port and baud_rate (of `link`), start_time (ISO 8601, UTC), then the settings
// that matter for the readings: a laser's detail_log (TRUE when the detail readings are
// in the set), frequency_thz, fine_tune_ghz, power_setpoint_dbm, grid_ghz and channel as
// the Settings tab shows them; an ICR's icr_class and pd_voltage_v; an analog array's
// aa_channels and aa_voa. A key the store has no value for is left out. Never a password
// or a token.
std::vector<csv::Comment> sessionComments(const Parameters& parameters, const LinkFacts& link, csv::WallClock start);

// The columns of `row` in its order: every pair but Runtime (the time columns say it),
// each with the unit its channel row names; a name no channel row has gets none.
std::vector<csv::Column> sessionColumns(const Measurementlog::Row& row);
// The values of `row` for those columns, in the same order.
std::vector<double> sessionValues(const Measurementlog::Row& row);

}  // namespace lorvex::session
