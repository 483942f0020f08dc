#include "measurement/MeasurementCsv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "state/LocalTime.h"

namespace lorvex {

namespace {

// LF, not RFC 4180's CRLF: Linux tools expect it, a Windows text stream makes CRLF of
// it, and spreadsheets and CSV readers take either.
constexpr char kLineEnd = '\n';

// The window sets the process locale: printf would write "13,5" in a German one.
std::string formatted(double value, std::chars_format format, int precision) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

MeasurementCsv::MeasurementCsv(std::vector<std::string> names) : names_(std::move(names)) {}

std::string MeasurementCsv::header() const {
  std::string line = std::string(kSecondsColumn) + ',' + kWallClockColumn;
  for (const auto& name : names_) line += ',' + field(name);
  return line + kLineEnd;
}

std::string MeasurementCsv::record(double seconds, WallClock wall, const Measurementlog::Row& row) const {
  std::string line = formatted(seconds, std::chars_format::fixed, 3) + ',' + isoTime(wall);
  for (const auto& name : names_) {
    line += ',';
    for (const auto& [n, value] : row)
      if (n == name) {
        line += number(value);
        break;
      }
  }
  return line + kLineEnd;
}

std::string MeasurementCsv::field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string MeasurementCsv::number(double value) {
  if (!std::isfinite(value)) return {};
  // Ten digits hold every scaled 16-bit reading exactly and hide binary noise
  // (0.01 x 1350 is 13.500000000000002).
  return formatted(value, std::chars_format::general, 10);
}

std::string MeasurementCsv::isoTime(WallClock wall) {
  using namespace std::chrono;
  const auto whole = floor<seconds>(wall);
  const auto ms = duration_cast<milliseconds>(wall - whole).count();
  const std::time_t t = system_clock::to_time_t(whole);
  const std::tm tm = localFields(t);
  // The offset: the local fields read as if they were UTC, less the instant.
  const sys_days date =
      year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} / day{static_cast<unsigned>(tm.tm_mday)};
  const long long local =
      date.time_since_epoch().count() * 86400LL + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
  const long long offsetMinutes = (local - static_cast<long long>(t)) / 60;
  const long long east = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02lld:%02lld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms), offsetMinutes < 0 ? '-' : '+',
                east / 60, east % 60);
  return buf;
}

}  // namespace lorvex
