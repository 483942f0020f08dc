#include "link/NumberText.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

namespace lorvex::numtext {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' '; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isWhiteSpace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }

// The digit's value in any base up to 36; 36 or more for anything else.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

template <class Around>
std::string_view trim(std::string_view text, Around around) {
  while (!text.empty() && around(text.front())) text.remove_prefix(1);
  while (!text.empty() && around(text.back())) text.remove_suffix(1);
  return text;
}

// What strtol reads from the start of `text`: where its number ends (0 when it
// found no digit) and the value, or no value when it would overflow long.
struct CRead {
  std::size_t end = 0;
  std::optional<long> value;
};

CRead readC(std::string_view text, int base) {
  std::size_t i = 0;
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" is a prefix only with a hex digit after it; otherwise strtol reads the 0 alone.
  const bool hexPrefix = i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                         digitValue(text[i + 2]) < 16;
  if ((base == 0 || base == 16) && hexPrefix) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    base = i < text.size() && text[i] == '0' ? 8 : 10;
  }
  constexpr unsigned long long kMax = std::numeric_limits<long>::max();
  const unsigned long long limit = negative ? kMax + 1 : kMax;
  const std::size_t start = i;
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (int d; i < text.size() && (d = digitValue(text[i])) < base; ++i) {
    if (magnitude > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) overflow = true;
    if (!overflow) magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  CRead r;
  if (i == start) return r;
  r.end = i;
  if (overflow) return r;
  // Through magnitude - 1 so that the most negative long is not negated from out of range.
  r.value = negative && magnitude > 0 ? -static_cast<long>(magnitude - 1) - 1 : static_cast<long>(magnitude);
  return r;
}

// The decimal form after trimming: sign, digits with at most one point, exponent.
std::optional<double> decimal(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  std::size_t i = 0, digits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < body.size() && isDigit(body[i])) ++i;
    if (i == start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // The shape is checked first: from_chars alone would also take "inf", "nan" and hexadecimal.
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec != std::errc{} || end != body.data() + body.size()) return std::nullopt;
  return text.front() == '-' ? -value : value;
}

}  // namespace

std::optional<long> parseCLong(std::string_view text, int base) {
  const CRead r = readC(text, base);
  if (r.end == 0 || r.end != text.size()) return std::nullopt;
  return r.value;
}

std::optional<int> parseLeadingInt(std::string_view text) {
  const CRead r = readC(text, 10);
  if (r.end == 0 || !r.value) return std::nullopt;
  if (*r.value < std::numeric_limits<int>::min() || *r.value > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*r.value);
}

std::optional<int> parseFromCharsInt(std::string_view text, int base) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<long long> parseWholeNumber(std::string_view text) {
  text = trim(text, isSpace);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

std::optional<long long> parseWholeInBlanks(std::string_view text) {
  text = trim(text, isBlank);
  // from_chars takes no plus sign; a plus before anything but a digit stays and fails.
  if (text.size() > 1 && text.front() == '+' && isDigit(text[1])) text.remove_prefix(1);
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<long> parseSignedDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i]) || v > 100000000) return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -v : v;
}

std::optional<double> parseDecimal(std::string_view text) { return decimal(trim(text, isSpace)); }

std::optional<double> parseDecimalInBlanks(std::string_view text) { return decimal(trim(text, isBlank)); }

std::optional<unsigned long long> parseHexDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (char c : text) {
    const int d = digitValue(c);
    if (d >= 16 || v > (std::numeric_limits<unsigned long long>::max() >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  return v;
}

std::optional<long> parseHexField(std::string_view text) {
  text = trim(text, isBlank);
  if (text.empty() || text.size() > 8) return std::nullopt;
  const auto v = parseHexDigits(text);
  if (!v) return std::nullopt;
  return static_cast<long>(*v);
}

std::string formatFixed(double value, int decimals) {
  // Room for the largest double with every digit it has before the point.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "nan";
  return std::string(buf, res.ptr);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace lorvex::numtext
