#include "session/CsvTable.h"

#include <charconv>
#include <cmath>

#include "measurement/MeasurementCsv.h"

namespace lorvex::session::csv {

namespace {

// LF, as the data log's CSV: a Windows text stream makes CRLF of it, and readers take either.
constexpr char kLineEnd = '\n';

std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

std::string field(std::string_view text) { return MeasurementCsv::field(text); }

std::string number(std::optional<double> value) {
  return value && std::isfinite(*value) ? MeasurementCsv::number(*value) : std::string();
}

std::string seconds(double value) {
  if (!std::isfinite(value)) return {};
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::string isoTime(std::chrono::system_clock::time_point wall) { return MeasurementCsv::isoTime(wall); }

std::string commentBlock(const Comments& comments) {
  std::string text;
  for (const auto& [key, value] : comments) text += "# " + oneLine(key) + ": " + oneLine(value) + kLineEnd;
  return text;
}

std::string heading(const Column& column) {
  return field(column.unit.empty() ? column.name : column.name + " [" + column.unit + "]");
}

std::string header(const std::vector<Column>& columns) {
  std::vector<std::string> fields;
  fields.reserve(columns.size());
  for (const Column& c : columns) fields.push_back(heading(c));
  return row(fields);
}

std::string row(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line + kLineEnd;
}

}  // namespace lorvex::session::csv
