/*
 * Computes entry colours and the linked partner's text from strings alone, keeping no state.
 * changeHandler() parses an entry, judges it against its limits and converts it for the partner,
 * while entryColour() applies the same limit test to entries without one. A conversion that cannot
 * be done yields no value, which leaves the partner's text alone.
 */
#include "session/SettingsLogic.h"

#include <cmath>

#include "link/NumberText.h"

namespace lorvex::session::settings {

std::optional<double> FTFnmconv(double fcfTHz, double ftfGHz, double c) {
  // The factor turns GHz into THz. At 193.1 THz an offset of 10 GHz gives 193.11 THz and about
  // -0.080 nm.
  const double shifted = fcfTHz + 0.001 * ftfGHz;
  if (fcfTHz == 0 || shifted == 0) return std::nullopt;
  const double r = c / shifted - c / fcfTHz;
  return std::isfinite(r) ? std::optional<double>(r) : std::nullopt;
}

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

namespace {

bool outsideLimits(double value, const std::string& minLabel, const std::string& maxLabel) {
  // The labels hold the limits as shown; a label without a number (not yet filled) sets no limit.
  const auto lo = numtext::parseDecimalInBlanks(minLabel);
  const auto hi = numtext::parseDecimalInBlanks(maxLabel);
  // The limits are inclusive: a value equal to either one is inside.
  return (lo && value < *lo) || (hi && value > *hi);
}

}  // namespace

Colour entryColour(const std::string& text, const std::string& minLabel, const std::string& maxLabel, bool whole) {
  std::optional<double> value = numtext::parseDecimalInBlanks(text);
  if (whole) {
    const auto n = numtext::parseWholeInBlanks(text);
    value = n ? std::optional<double>(static_cast<double>(*n)) : std::nullopt;
  }
  return value && !outsideLimits(*value, minLabel, maxLabel) ? Colour::Blue : Colour::Red;
}

HandlerResult changeHandler(Linked entry, const HandlerInput& in) {
  HandlerResult r;
  const auto value = numtext::parseDecimalInBlanks(in.own);
  if (!value) {
    r.own = Colour::Red;
    return r;
  }
  // Reached only with a number, so unreadable text leaves the partner's colour untouched. Outside
  // the limits both turn red, yet the partner's text is still computed below.
  r.partner = Colour::Blue;
  if (outsideLimits(*value, in.minLabel, in.maxLabel)) {
    r.own = Colour::Red;
    r.partner = Colour::Red;
  }

  std::optional<double> partner;
  switch (entry) {
    case Linked::Frequency:
    case Linked::Wavelength:
      // One formula serves both directions: 193.1 THz gives 1552.524 nm, and that gives 193.100
      // THz back.
      if (*value != 0) partner = in.c / *value;
      break;
    case Linked::FTF:
      if (const auto f = numtext::parseDecimalInBlanks(in.reference)) partner = FTFnmconv(*f, *value, in.c);
      break;
    case Linked::FTFnm:
      // FTFconv returns THz and the partner shows GHz, hence the 1000: 0.08 nm at 1550 nm gives
      // about -9.982 GHz.
      if (const auto w = numtext::parseDecimalInBlanks(in.reference))
        if (const auto thz = FTFconv(*w, *value, in.c)) partner = 1000 * *thz;
      break;
  }
  if (partner && std::isfinite(*partner)) r.partnerText = numtext::formatFixed(*partner, 3);
  return r;
}

}  // namespace lorvex::session::settings
