/*
 * Builds CSV text piece by piece: cells, header lines, records and the comment block, each
 * returned as a string, with no state kept between calls. Free text passes through utf8(), either
 * inside field(), which adds quoting, or inside commentBlock(), which blanks control characters.
 * Values and elapsed times go through formatted(), which ignores the locale. row() joins its
 * fields as they come, so a text must have been through field() before it gets there.
 */
#include "session/CsvTable.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lorvex::session::csv {

namespace {

// LF, not RFC 4180's CRLF: Linux tools expect it, and spreadsheets and CSV readers take either.
constexpr char kLineEnd = '\n';
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The window sets the process locale: printf would write "13,5" in a German one.
std::string formatted(double value, std::chars_format format, int precision) {
  // A result longer than these 64 characters makes to_chars report an error, and the cell is left
  // empty rather than cut. With three fixed decimals that starts at about 1e60.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
std::size_t sequenceAt(std::string_view text, std::size_t at) {
  // Where char is signed, bytes from 0x80 up would compare as negative and pass for ASCII without
  // this cast.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of the text counts as
  // malformed and is not read past the end.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = sequenceAt(text, at);
    if (n == 0) {
      out += kReplacement;
      // Skipping one byte, not the length the lead announced, keeps a good character after a
      // broken lead: C3 41 becomes U+FFFD followed by A.
      ++at;
      continue;
    }
    out.append(text, at, n);
    at += n;
  }
  return out;
}

std::string field(std::string_view text) {
  std::string valid = utf8(text);
  if (valid.find_first_of(",\"\r\n") == std::string::npos) return valid;
  std::string out = "\"";
  for (char c : valid) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string commentBlock(const std::vector<Comment>& comments) {
  const auto plain = [](std::string_view text) {
    std::string out = utf8(text);
    // Going byte by byte cannot damage a multi-byte character, whose bytes all lie at 0x80 or
    // above.
    for (char& c : out)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
  };
  std::string block;
  for (const auto& [key, value] : comments) block += "# " + plain(key) + ": " + plain(value) + kLineEnd;
  return block;
}

std::string title(const Column& column) {
  return column.unit.empty() ? column.name : column.name + " [" + column.unit + "]";
}

std::string header(const std::vector<Column>& columns) {
  std::string line = std::string(kTimeColumn) + ',' + kElapsedColumn;
  for (const auto& column : columns) line += ',' + field(title(column));
  return line + kLineEnd;
}

std::string headerOf(const std::vector<Column>& columns) {
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + field(title(columns[i]));
  return line + kLineEnd;
}

std::string isoTime(WallClock wall) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(wall);
  // Rounding down, not toward zero, keeps the time of day positive before 1970: one millisecond
  // before the epoch gives 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return buf;
}

std::string elapsed(double seconds) { return formatted(seconds, std::chars_format::fixed, 3); }

std::string number(double value) {
  // Without this check to_chars would write the words nan or inf into the cell.
  if (!std::isfinite(value)) return {};
  // Ten digits hold every scaled 16-bit reading exactly and hide binary noise
  // (0.01 x 1350 is 13.500000000000002).
  return formatted(value, std::chars_format::general, 10);
}

std::string number(std::optional<double> value) { return value ? number(*value) : std::string(); }

std::string row(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
  return line + kLineEnd;
}

std::string record(WallClock wall, double elapsedSeconds, const std::vector<double>& values) {
  std::string line = isoTime(wall) + ',' + elapsed(elapsedSeconds);
  // A missing reading still adds its comma, so the values stay under their titles as long as they
  // come in the order given to header().
  for (const double value : values) line += ',' + number(value);
  return line + kLineEnd;
}

}  // namespace lorvex::session::csv
