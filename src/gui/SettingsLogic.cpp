/*
 * Reads the text of a linked entry, judges it against its limits and works out the text of its
 * partner, without touching a widget. changeHandler() drives this: parseNumber() reads the entry
 * and labels, a division or one of the fine-tune conversions gives the partner's value, and
 * formatFixed() writes it. Unreadable input and division by zero travel as empty optionals, which
 * leave the partner's text alone.
 */
#include "SettingsLogic.h"

#include <charconv>
#include <cmath>

namespace lorvex::gui::settings {

namespace {

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view text) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool digit(char ch) { return ch >= '0' && ch <= '9'; }

// Sign, digits with at most one point, an optional exponent: nothing else.
bool decimalShape(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
  }
  // Refuses "-", "." and "e5", while ".5" and "5." pass.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && digit(t[i])) ++i, ++expDigits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (expDigits == 0) return false;
  }
  // Leftover characters fail here: "1.2.3" stops at its second point.
  return i == t.size();
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  text = trim(text);
  // from_chars alone would accept "inf" and "nan". The check also rules out empty text, which
  // front() below relies on.
  if (!decimalShape(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // A well-formed number can still be out of range, as "1e999" is.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> parseWhole(std::string_view text) {
  text = trim(text);
  // The plus goes only when a digit follows, so "+-3" keeps it and is refused by from_chars.
  if (text.size() > 1 && text.front() == '+' && digit(text[1])) text.remove_prefix(1);  // from_chars takes no plus sign
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reading "1.0" stops at the point, short of the end, so it is refused; so is a number too large
  // for long long.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string formatFixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so sign, point and three decimals fit with
  // room to spare.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "nan";
  return std::string(buf, res.ptr);
}

// The factor 0.001 turns GHz into THz. At 193.4 THz, an offset of +1 GHz gives about -0.008 nm.
std::optional<double> FTFnmconv(double fcfTHz, double ftfGHz, double c) {
  const double shifted = fcfTHz + 0.001 * ftfGHz;
  if (fcfTHz == 0 || shifted == 0) return std::nullopt;
  const double r = c / shifted - c / fcfTHz;
  return std::isfinite(r) ? std::optional<double>(r) : std::nullopt;
}

// The result is in THz, and changeHandler() multiplies it by 1000 for the GHz entry. At 1550 nm,
// +0.01 nm gives about -0.00125 THz, or -1.248 GHz.
std::optional<double> FTFconv(double fcfNm, double ftfNm, double c) {
  const double shifted = fcfNm + ftfNm;
  if (fcfNm == 0 || shifted == 0) return std::nullopt;
  const double r = c / shifted - c / fcfNm;
  return std::isfinite(r) ? std::optional<double>(r) : std::nullopt;
}

Linked partnerOf(Linked entry) {
  switch (entry) {
    case Linked::Frequency:
      return Linked::Wavelength;
    case Linked::Wavelength:
      return Linked::Frequency;
    case Linked::FTF:
      return Linked::FTFnm;
    case Linked::FTFnm:
      return Linked::FTF;
  }
  return Linked::Frequency;
}

HandlerResult changeHandler(Linked entry, const HandlerInput& in) {
  HandlerResult r;
  const auto value = parseNumber(in.own);
  // Without a number there is nothing to convert, so the partner keeps both its text and its
  // colour.
  if (!value) {
    r.own = Colour::Red;
    return r;
  }
  r.partner = Colour::Blue;
  // The labels hold the limits as shown; a label without a number (not yet filled) sets no limit.
  const auto lo = parseNumber(in.minLabel);
  const auto hi = parseNumber(in.maxLabel);
  // The limits themselves are allowed. A value outside them turns both entries red but is still
  // converted below, so the pair stays in step.
  if ((lo && *value < *lo) || (hi && *value > *hi)) {
    r.own = Colour::Red;
    r.partner = Colour::Red;
  }

  std::optional<double> partner;
  switch (entry) {
    case Linked::Frequency:
    case Linked::Wavelength:
      // A frequency of 193.4 gives the wavelength "1550.116". Zero has no counterpart and leaves
      // the partner's text as it is.
      if (*value != 0) partner = in.c / *value;
      break;
    case Linked::FTF:
      if (const auto f = parseNumber(in.reference)) partner = FTFnmconv(*f, *value, in.c);
      break;
    case Linked::FTFnm:
      if (const auto w = parseNumber(in.reference))
        if (const auto thz = FTFconv(*w, *value, in.c)) partner = 1000 * *thz;
      break;
  }
  if (partner && std::isfinite(*partner)) r.partnerText = formatFixed(*partner, 3);
  return r;
}

}  // namespace lorvex::gui::settings
