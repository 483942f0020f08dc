#include "state/support_routines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "link/NumberText.h"

namespace lorvex {

double F322float(const std::array<int, 4>& b) {
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return 0.0;
  const double sign = (b[0] & 0x80) ? -1.0 : 1.0;
  const int exponent = (b[0] & 0x7F) * 2 + ((b[1] & 0x80) ? 1 : 0);
  const long mantissa = (b[1] & 0x7F) * 65536L + (b[2] & 0xFF) * 256L + (b[3] & 0xFF);
  double fraction = 1.0;
  for (int bit = 22; bit >= 0; --bit)
    if (mantissa & (1L << bit)) fraction += std::ldexp(1.0, bit - 23);
  return sign * std::ldexp(1.0, exponent - 127) * fraction;
}

std::optional<double> F322float(std::string_view hex8) {
  if (hex8.size() != 8) return std::nullopt;
  std::array<int, 4> bytes{};
  for (int i = 0; i < 4; ++i) {
    const auto v = numtext::parseHexDigits(hex8.substr(2 * i, 2));
    if (!v) return std::nullopt;
    bytes[i] = static_cast<int>(*v);
  }
  return F322float(bytes);
}

int toSigned16(long word) { return static_cast<int>(word > 32767 ? word - 65536 : word); }

std::optional<int> toWord16(long long n) {
  if (n < -32768 || n > 65535) return std::nullopt;
  return static_cast<int>(n < 0 ? n + 65536 : n);
}

namespace {

// An exponent by strtol's rule over the whole text (white space, a sign, decimal
// digits), of any length: held at a bound beyond which no digit of any text is left
// on the other side of the point, so the bound never changes a result.
std::optional<long long> exponentOf(std::string_view text) {
  constexpr long long kBound = 1'000'000'000'000'000LL;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  long long e = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    e = std::min(e * 10 + (text[i] - '0'), kBound);
  }
  return negative ? -e : e;
}

// Shifts the decimal point of a plain decimal text and truncates toward zero.
std::optional<long long> shiftDecimal(std::string_view text, int decimals) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string intDigits, fracDigits;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') intDigits += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fracDigits += text[i++];
  }
  if (intDigits.empty() && fracDigits.empty()) return std::nullopt;
  long long exp10 = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The C rule: white space may stand between the "e" and its digits. A large
    // exponent is no reason to refuse: zero stays zero ("0e400"), and zeros in the
    // digits may offset it ("0.000...1e320").
    const auto e = exponentOf(text.substr(i + 1));
    if (!e) return std::nullopt;
    exp10 = *e;
    i = text.size();
  }
  if (i != text.size()) return std::nullopt;
  const std::string all = intDigits + fracDigits;
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  std::string digits = all.substr(first);
  // Digits before the point after shifting, from the first digit that is not 0.
  const long long pointAt = static_cast<long long>(intDigits.size()) - static_cast<long long>(first) + decimals + exp10;
  if (pointAt <= 0) return 0;
  if (pointAt > std::numeric_limits<long long>::digits10 + 1) return std::nullopt;
  if (pointAt > static_cast<long long>(digits.size()))
    digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
  const std::string whole = digits.substr(0, static_cast<std::size_t>(pointAt));
  long long v = 0;
  for (char c : whole) {
    if (v > (std::numeric_limits<long long>::max() - 9) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<long long> truncateScaled(std::string_view text, int decimals) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return shiftDecimal(text, decimals);
}

long long truncateScaled(double value, int decimals) {
  if (!std::isfinite(value)) return 0;
  // Twelve significant digits hold every value an operator types or a display shows,
  // and drop the binary noise that would otherwise cost a unit on truncation.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", value);
  return shiftDecimal(buf, decimals).value_or(0);
}

double frequencyFromRegisters(long first, long second) { return first + 0.0001 * second; }

FrequencyWords frequencyToRegisters(double thz) {
  const long long tenthsGHz = truncateScaled(thz, 4);
  FrequencyWords w;
  w.thz = static_cast<int>(tenthsGHz / 10000);
  w.ghzTenths = static_cast<int>(tenthsGHz % 10000);
  return w;
}

double powerFromRegister(long word, bool isSigned) { return (isSigned ? toSigned16(word) : word) * 0.01; }

namespace {
// A signed register holds -32768..32767; anything else would read back as another number.
std::optional<int> signedWord(long long n) {
  if (n < -32768 || n > 32767) return std::nullopt;
  return toWord16(n);
}
}  // namespace

std::optional<int> powerToRegister(double dBm) { return signedWord(truncateScaled(dBm, 2)); }

double fineTuneFromRegister(long word) { return toSigned16(word) * 0.001; }

std::optional<int> fineTuneToRegister(double ghz) { return signedWord(truncateScaled(ghz, 3)); }

double convertFreqLambda(double value, double c) { return value == 0 ? 0.0 : c / value; }

}  // namespace lorvex
