#pragma once
// Numbers in text, read and written in one place. Pure functions, no locale.
//
// The readers differ where the text they read differs: what may stand around the
// number, which signs, how many digits, which bases. Each states its rule; all
// give no value on text that breaks it. Around-sets used below:
//   spaces:      ' ' only
//   blanks:      ' ', '\t', '\r', '\n'
//   white space: C's isspace in the "C" locale (blanks plus '\v' and '\f')

#include <optional>
#include <string>
#include <string_view>

namespace lorvex::numtext {

// strtol's rule over the whole text: leading white space, a sign; base 16 takes an
// optional "0x", base 0 reads "0x" as hex and a leading 0 as octal. No value when
// there is no digit, anything follows the digits, or the value is outside long.
std::optional<long> parseCLong(std::string_view text, int base);

// std::stoi's rule: leading white space, a sign, decimal digits; whatever follows
// them is ignored. No value when there is no digit or the value is outside int.
std::optional<int> parseLeadingInt(std::string_view text);

// std::from_chars' rule over the whole text in `base` (2..36): '-' but no '+',
// nothing around, no "0x". No value otherwise or outside int.
std::optional<int> parseFromCharsInt(std::string_view text, int base = 10);

// Spaces around, a sign, 1 to 18 decimal digits (leading zeros count). No value
// otherwise; 18 digits always fit, so there is no overflow to report.
std::optional<long long> parseWholeNumber(std::string_view text);

// Blanks around, '+' or '-' before a digit, decimal digits. No value otherwise or
// outside long long.
std::optional<long long> parseWholeInBlanks(std::string_view text);

// A sign and decimal digits, nothing else. No value when empty or the magnitude is
// above 1 000 000 009 (the cap keeps a 32-bit long from overflowing).
std::optional<long> parseSignedDigits(std::string_view text);

// Spaces around, then only the decimal form: a sign, digits with at most one point
// (".5" and "5." count), an optional exponent. No "inf", "nan" or hexadecimal; no
// value otherwise or when the value is outside double's range.
std::optional<double> parseDecimal(std::string_view text);

// parseDecimal's form with blanks around instead of spaces.
std::optional<double> parseDecimalInBlanks(std::string_view text);

// Hexadecimal digits of either case, nothing else (no blanks, sign or "0x"). No
// value otherwise or above unsigned long long.
std::optional<unsigned long long> parseHexDigits(std::string_view text);

// Blanks around at most eight hexadecimal digits of either case; no sign or "0x".
// No value otherwise.
std::optional<long> parseHexField(std::string_view text);

// `value` with exactly `decimals` digits after the point ("nan", "inf" as such);
// "nan" when it cannot be written that way.
std::string formatFixed(double value, int decimals);

// Upper case by std::toupper, byte by byte.
std::string upper(std::string text);

}  // namespace lorvex::numtext
