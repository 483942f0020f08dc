#include "remote/ScpiFormat.h"

#include <charconv>
#include <cmath>

namespace lorvex::remote {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string formatWhole(long long value) { return std::to_string(value); }

std::string formatReal(double value) {
  // SCPI's stand-in for a value that is not a number.
  if (!std::isfinite(value)) return "9.91E+37";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string text(buf, res.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

}  // namespace lorvex::remote
