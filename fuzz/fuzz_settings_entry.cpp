// Fuzzes the Settings tab's linked entries: what a change handler makes of the
// operator's text, the limit labels and the reference entry. Input: a byte picking
// the entry, then the entry, the two labels and the reference (each a length byte
// and its text).
//
// Properties: an entry that is no number is red and touches nothing else; a number
// outside the labels' limits turns both red; the partner's new text is a finite
// number with three decimals, the conversion of the entry to that precision, and
// written again reads as itself.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/NumberText.h"
#include "session/SettingsLogic.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;
namespace settings = lorvex::session::settings;
namespace nt = lorvex::numtext;
using lorvex::session::settings::Colour;
using lorvex::session::settings::Linked;

// Within half the last shown decimal, relative for large values.
bool near(double shown, double exact) { return std::fabs(shown - exact) <= 0.0005 + 1e-12 * std::fabs(exact); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const Linked entry = static_cast<Linked>(in.byte() % 4);
  lorvex::session::settings::HandlerInput input;
  input.own = in.text(40);
  input.minLabel = in.text(24);
  input.maxLabel = in.text(24);
  input.reference = in.text(40);

  require(lorvex::session::settings::partnerOf(lorvex::session::settings::partnerOf(entry)) == entry &&
              lorvex::session::settings::partnerOf(entry) != entry,
          "entries come in pairs");
  const auto r = lorvex::session::settings::changeHandler(entry, input);
  const auto value = nt::parseDecimalInBlanks(input.own);
  if (!value) {
    require(r.own == Colour::Red && !r.partner && !r.partnerText, "no number: red, and nothing else touched");
    return 0;
  }
  const auto lo = nt::parseDecimalInBlanks(input.minLabel);
  const auto hi = nt::parseDecimalInBlanks(input.maxLabel);
  const bool outside = (lo && *value < *lo) || (hi && *value > *hi);
  require((r.own == Colour::Red) == outside, "red exactly outside the limits");
  require(r.partner == (outside ? Colour::Red : Colour::Blue), "the partner follows the limits");
  if (!r.partnerText) return 0;

  const auto shown = nt::parseDecimalInBlanks(*r.partnerText);
  require(shown && std::isfinite(*shown), "the partner's text is a number");
  const auto point = r.partnerText->find('.');
  require(point != std::string::npos && r.partnerText->size() - point == 4, "three decimals");
  require(nt::formatFixed(*shown, 3) == *r.partnerText, "the partner's text written again reads the same");
  double exact = 0;
  switch (entry) {
    case Linked::Frequency:
    case Linked::Wavelength:
      exact = input.c / *value;
      break;
    case Linked::FTF: {
      const auto f = nt::parseDecimalInBlanks(input.reference);
      require(f.has_value(), "a fine-tune partner needs the frequency");
      exact = *lorvex::session::settings::FTFnmconv(*f, *value, input.c);
      break;
    }
    case Linked::FTFnm: {
      const auto w = nt::parseDecimalInBlanks(input.reference);
      require(w.has_value(), "a fine-tune partner needs the wavelength");
      exact = 1000 * *lorvex::session::settings::FTFconv(*w, *value, input.c);
      break;
    }
  }
  require(near(*shown, exact), "the partner is the conversion, to three decimals");
  return 0;
}
