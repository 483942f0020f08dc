// Fuzzes the number readers and writers. Besides not crashing: each reader that
// mirrors a C library function reads exactly what that function reads; a value
// read, written back, reads the same; and readers agree where their rules overlap.
// The input is the text; its first eight bytes also make a double for formatFixed.

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "link/NumberText.h"

#include "FuzzSupport.h"

namespace {

namespace nt = lorvex::numtext;
using lorvex::fuzzing::require;

// Form feed and vertical tab are not counted, although strtod and strtol skip them at the front.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so that text must outlive it. Text made up of such
// characters alone comes back empty.
std::string_view trimmed(std::string_view t, bool (*around)(char)) {
  while (!t.empty() && around(t.front())) t.remove_prefix(1);
  while (!t.empty() && around(t.back())) t.remove_suffix(1);
  return t;
}

void checkCLong(const std::string& s) {
  // strtol stops at the first NUL and would take "12\0x" for a whole 12, so such text is judged
  // without it.
  const bool hasNul = s.find('\0') != std::string::npos;
  // Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. In base 10, "0x10" stops at the x
  // and is not whole.
  for (int base : {0, 10, 16}) {
    const auto v = nt::parseCLong(s, base);
    if (hasNul) {
      require(!v, "a NUL is text after the number");
      continue;
    }
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
    // the next test.
    errno = 0;
    char* end = nullptr;
    const long c = std::strtol(s.c_str(), &end, base);
    const bool whole = end != s.c_str() && *end == '\0' && errno != ERANGE;
    require(v.has_value() == whole, "parseCLong accepts what strtol reads whole");
    if (v) require(*v == c, "parseCLong reads strtol's value");
  }
  errno = 0;
  char* end = nullptr;
  const long c = std::strtol(s.c_str(), &end, 10);
  // Unlike the test in the loop, this one ignores where reading stopped: "12abc" gives 12. The int
  // limits matter where long is wider than int.
  const bool fits = end != s.c_str() && errno != ERANGE && c >= INT_MIN && c <= INT_MAX;
  const auto leading = nt::parseLeadingInt(s);
  require(leading.has_value() == fits, "parseLeadingInt accepts what stoi reads");
  if (leading) require(*leading == c, "parseLeadingInt reads stoi's value");
}

// Each block starts from a reader that took the text and asks that the more lenient ones agree. An
// empty optional never equals a value, so a refusal fails the check too.
void checkWhole(std::string_view t) {
  if (const auto v = nt::parseFromCharsInt(t)) {
    require(nt::parseFromCharsInt(std::to_string(*v)) == v, "from_chars int written back reads the same");
    require(nt::parseCLong(t, 10) == *v, "a from_chars int is a strtol number");
    require(nt::parseWholeInBlanks(t) == *v, "a from_chars int is a whole number in blanks");
  }
  if (const auto v = nt::parseWholeNumber(t)) {
    require(nt::parseWholeNumber(std::to_string(*v)) == v, "whole number written back reads the same");
    require(nt::parseWholeInBlanks(t) == v, "spaces are blanks: the blank reader agrees");
  }
  if (const auto v = nt::parseWholeInBlanks(t))
    require(nt::parseWholeInBlanks(std::to_string(*v)) == v, "whole number in blanks written back reads the same");
  if (const auto v = nt::parseSignedDigits(t)) {
    require(nt::parseSignedDigits(std::to_string(*v)) == v, "signed digits written back read the same");
    require(nt::parseWholeInBlanks(t) == *v, "signed digits are a whole number in blanks");
    // The sign test counts as 1 or 0, so "-123" has 4 - 1 = 3 digits.
    const std::size_t digits = t.size() - (t.front() == '+' || t.front() == '-');
    // Eighteen nines stay below 2^63, about 9.2e18, so the value fits a signed 64-bit integer.
    // Longer runs are not compared.
    if (digits <= 18) require(nt::parseWholeNumber(t) == *v, "up to 18 signed digits are a whole number");
  }
}

void checkDecimal(const std::string& s) {
  const auto v = nt::parseDecimal(s);
  const auto inBlanks = nt::parseDecimalInBlanks(s);
  // The sign bit is compared separately because -0.0 == 0.0 holds.
  if (v) require(inBlanks && *inBlanks == *v && std::signbit(*inBlanks) == std::signbit(*v), "spaces are blanks");
  if (!inBlanks) return;
  const double x = *inBlanks;
  require(std::isfinite(x), "a decimal is finite");
  // strtod does not step over trailing blanks and needs a terminated string, hence the trimmed
  // copy.
  const std::string body(trimmed(s, isBlank));
  char* end = nullptr;
  // Comparing end with the body's full length, not with a NUL, also catches a NUL inside the text.
  require(std::strtod(body.c_str(), &end) == x && end == body.c_str() + body.size(), "strtod reads the same");
  char buf[64];
  // Without a precision, to_chars writes the shortest text that restores the same double. It adds
  // no terminator, so r.ptr gives the length.
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  const auto back = nt::parseDecimal(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  require(back && *back == x && std::signbit(*back) == std::signbit(x), "shortest text reads back the same");
  // Twenty decimals keep seventeen significant digits from 0.001 up: enough for any double.
  if (x == 0 || std::fabs(x) >= 1e-3)
    require(nt::parseDecimal(nt::formatFixed(x, 20)) == x, "fixed text reads back the same");
}

void checkHex(std::string_view t) {
  // This comes before the early return below, so a field is checked even when its untrimmed text
  // is not bare hex digits.
  if (const auto v = nt::parseHexField(t))
    require(nt::parseHexDigits(trimmed(t, isBlank)) == static_cast<unsigned long long>(*v), "a field is hex digits");
  const auto v = nt::parseHexDigits(t);
  if (!v) return;
  char buf[32];
  // Values are compared, not spellings: "00FF" is written back as "ff", and both read 255.
  const auto r = std::to_chars(buf, buf + sizeof buf, *v, 16);
  require(nt::parseHexDigits(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf))) == v,
          "hex digits written back read the same");
  if (t.size() <= 8) require(nt::parseHexField(t) == static_cast<long>(*v), "eight hex digits are a field");
  // The limit is tested before the cast so that the value survives it. 0x80000000 exceeds a 32-bit
  // INT_MAX, so the int comparison below skips it.
  if (*v <= static_cast<unsigned long long>(LONG_MAX))
    require(nt::parseCLong(t, 16) == static_cast<long>(*v), "strtol agrees");
  if (*v <= static_cast<unsigned long long>(INT_MAX))
    require(nt::parseFromCharsInt(t, 16) == static_cast<int>(*v), "from_chars agrees");
}

void checkFormat(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return;
  double x = 0;
  // Copying the bytes lets the input form any double, including NaN, infinities and subnormals.
  std::memcpy(&x, data, sizeof x);
  const int decimals = data[8] % 64;
  // Formatting comes before the finite test, so NaN and infinities exercise formatFixed too, with
  // nothing asked of their text.
  const std::string text = nt::formatFixed(x, decimals);
  if (!std::isfinite(x)) return;
  const auto back = nt::parseDecimal(text);
  require(back.has_value(), "a finite value formats as a decimal");
  const std::size_t point = text.find('.');
  // In "1.250" the point is at 1, so 5 - 1 - 1 = 3 decimals. The value itself is not compared,
  // because rounding may change it.
  require(decimals == 0 ? point == std::string::npos : text.size() - point - 1 == static_cast<std::size_t>(decimals),
          "exactly the decimals asked for");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Building the string from pointer and size keeps NUL bytes, which checkCLong relies on.
  const std::string s(reinterpret_cast<const char*>(data), size);
  checkCLong(s);
  checkWhole(s);
  checkDecimal(s);
  checkHex(s);
  checkFormat(data, size);
  const std::string up = nt::upper(s);
  require(up.size() == s.size() && nt::upper(up) == up, "upper keeps the length and is settled");
  for (char c : up) require(c < 'a' || c > 'z', "no lower-case letter is left");
  return 0;
}
