#pragma once
// Rows of a measurement set as CSV (RFC 4180), for spreadsheets and data frames: two
// time columns, then one column per measurement under its own name, which carries its
// unit ("power(dBm)"). Pure text: the caller decides where the lines go.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/Measurementlog.h"

namespace lorvex {

class MeasurementCsv {
 public:
  using WallClock = std::chrono::system_clock::time_point;

  // The headers of the two time columns that lead every record.
  static constexpr const char* kSecondsColumn = "time(s)";
  static constexpr const char* kWallClockColumn = "wallclock";

  // The measurement columns, in this order.
  explicit MeasurementCsv(std::vector<std::string> names);

  // The header record, with its line end.
  std::string header() const;
  // One record, with its line end: `seconds` since the start, `wall` as local ISO 8601
  // time, then each column's value from `row`. A column the row lacks, or a value that is
  // no number (a reading without an answer), is an empty cell; pairs of other names
  // (such as Runtime) are left out.
  std::string record(double seconds, WallClock wall, const Measurementlog::Row& row) const;

  // One field, quoted when it holds a comma, a double quote or a line break.
  static std::string field(std::string_view text);
  // A reading in the C locale's notation whatever the process locale; empty for no number.
  static std::string number(double value);
  // Local time with milliseconds and the offset from UTC: 2026-05-04T14:03:27.125+02:00.
  static std::string isoTime(WallClock wall);

 private:
  std::vector<std::string> names_;
};

}  // namespace lorvex
