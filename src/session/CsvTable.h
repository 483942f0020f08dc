#pragma once
// The console's CSV files, as pandas (`read_csv(comment='#')`) and spreadsheets open them:
//
//   # console: 1.4.0                      a comment block of `# key: value` lines
//   # model: LXTR700
//   time_iso,elapsed_s,power [dBm],...    the header row: each column's name, then its unit
//   2026-05-04T14:03:27.125+02:00,0.677,13.56,...
//
// A column with a unit is headed `name [unit]`, one without by its name alone. Times are
// local ISO 8601 with milliseconds and the offset from UTC; numbers use '.' whatever the
// locale; a reading with no answer is an empty cell, never 0. Fields are quoted as RFC
// 4180 says (a comma, a quote or a line break inside); lines end in LF. Pure text: the
// caller decides where the lines go.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex::session::csv {

// The two time columns, named so in every file of the console.
inline constexpr char kTimeColumn[] = "time_iso";
inline constexpr char kElapsedColumn[] = "elapsed_s";

struct Column {
  std::string name;
  std::string unit;  // empty: none
};

using Comments = std::vector<std::pair<std::string, std::string>>;

// One field, quoted when it holds a comma, a double quote or a line break.
std::string field(std::string_view text);
// A number in the C locale's notation; empty for none and for a value that is no number.
std::string number(std::optional<double> value);
// Seconds with milliseconds, fixed: 12.034.
std::string seconds(double value);
// Local time with milliseconds and the offset: 2026-05-04T14:03:27.125+02:00.
std::string isoTime(std::chrono::system_clock::time_point wall);

// `# key: value` lines; a line break inside a value becomes a blank, so every line
// stays a comment.
std::string commentBlock(const Comments& comments);
// `name [unit]` or `name`, quoted where needed.
std::string heading(const Column& column);
// The header row, with its line end.
std::string header(const std::vector<Column>& columns);
// A row of fields written already (field(), number(), isoTime()), with its line end.
std::string row(const std::vector<std::string>& fields);

}  // namespace lorvex::session::csv
