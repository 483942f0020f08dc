#pragma once
// The console's CSV tables as text, for pandas and spreadsheets to open as they are:
// UTF-8, LF line ends, '.' as the decimal point, RFC 4180 quoting where a field needs it.
//
//   # console_version: 1.4.0             the comment block: "# key: value" lines
//   # serial: LX70000123
//   time_iso,elapsed_s,power(dBm) [dBm],NOP
//   2026-12-30T01:23:45.678Z,0.677,13.5,
//
// Each record: the wall-clock time in UTC with milliseconds, the seconds since the start
// with three decimals, then the values; a reading that got no answer is an empty cell.
// Pure text: the callers decide where the lines go.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::session::csv {

using WallClock = std::chrono::system_clock::time_point;

inline constexpr char kTimeColumn[] = "time_iso";
inline constexpr char kElapsedColumn[] = "elapsed_s";

// A value column: the measurement's name and its unit (empty for none).
struct Column {
  std::string name;
  std::string unit = {};
};

// One line of the comment block.
struct Comment {
  std::string key;
  std::string value;
};

// `text` as valid UTF-8: each byte that starts no well-formed sequence becomes U+FFFD,
// so a device's odd bytes cannot make a reader refuse the file.
std::string utf8(std::string_view text);
// One field: valid UTF-8, in double quotes (doubled inside) when it holds a comma, a
// double quote or a line break.
std::string field(std::string_view text);
// The comment block, a line per entry: "# key: value". Control characters become
// blanks, so that no value breaks out of its line.
std::string commentBlock(const std::vector<Comment>& comments);
// "name [unit]", or the name alone.
std::string title(const Column& column);
// The header record with its line end: the two time columns, then the value columns.
std::string header(const std::vector<Column>& columns);
// A header record of exactly `columns`, for a table whose first column is not the time
// (a sweep's starts with the stepped value); the time columns are among them by name.
std::string headerOf(const std::vector<Column>& columns);
// 2026-12-30T01:23:45.678Z: UTC, the milliseconds cut, never rounded into the next second.
std::string isoTime(WallClock wall);
// Three decimals.
std::string elapsed(double seconds);
// A value in the C locale's notation whatever the process locale; empty when it is no
// number (NaN or infinite: a reading without an answer).
std::string number(double value);
// The same for a value that may be missing: none is an empty cell.
std::string number(std::optional<double> value);
// A record of fields written already (field(), number(), isoTime(), elapsed()), with its
// line end.
std::string row(const std::vector<std::string>& fields);
// One record with its line end; a value that is no number is an empty cell.
std::string record(WallClock wall, double elapsedSeconds, const std::vector<double>& values);

}  // namespace lorvex::session::csv
