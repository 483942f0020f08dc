/*
 * Turns text and numbers into the forms an SCPI answer carries. formatDecimal rounds first and
 * then hands over to formatReal, so both share one exponent form and one spelling for a value that
 * is not finite.
 */
#include "remote/ScpiFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

std::string formatDecimal(double value, int decimals) {
  if (!std::isfinite(value)) return formatReal(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals > 17 ? 17 : decimals, value);
  // The rounded text goes back through strtod so that formatReal sees the nearest double:
  // 13.120000000000001 with 2 decimals becomes "13.12" and then 1.312E+01.
  return formatReal(std::strtod(buf, nullptr));
}

// Multiplies by 10 until the factor is whole within a small tolerance: 0.01, 0.1, 1 takes two
// steps and gives 2.
int decimalsOf(double factor) {
  int d = 0;
  for (double f = std::fabs(factor); d < 9 && std::fabs(f - std::round(f)) > 1e-9 * std::max(1.0, f); f *= 10) ++d;
  return d;
}

}  // namespace lorvex::remote
