#pragma once
// The Settings tab's linked entries, computed without a window: number reading and
// formatting, the fine-tune conversions, and what a change handler does.

#include <optional>
#include <string>
#include <string_view>

namespace lorvex::gui::settings {

// A decimal number as an operator types it ("193.4", " -2.5 ", "1e3", ".5"); no value
// for anything else, including infinities and NaN. Independent of the process locale.
std::optional<double> parseNumber(std::string_view text);
// A whole number ("7", "-3", " +12 "); "1.0" is not one.
std::optional<long long> parseWhole(std::string_view text);
// Fixed decimals, independent of the process locale.
std::string formatFixed(double value, int decimals);

// The wavelength offset (nm) that a fine-tune offset of ftfGHz causes at fcfTHz;
// a positive GHz offset gives a negative nm offset. No value for a division by zero.
std::optional<double> FTFnmconv(double fcfTHz, double ftfGHz, double c);
// The frequency offset (THz) that a wavelength offset of ftfNm causes at fcfNm.
std::optional<double> FTFconv(double fcfNm, double ftfNm, double c);

enum class Linked { Frequency, Wavelength, FTF, FTFnm };
Linked partnerOf(Linked entry);

enum class Colour { Blue, Red };

// What a handler sees: its own entry, its row's limit labels, and for the fine-tune
// pair the text of the frequency (for FTF) or wavelength (for FTF nm) entry.
struct HandlerInput {
  std::string own;
  std::string minLabel;
  std::string maxLabel;
  std::string reference;
  double c = 299792.458;  // FREQTOLAMBDA
};

struct HandlerResult {
  Colour own = Colour::Blue;
  std::optional<Colour> partner;           // none: the partner's colour is not touched
  std::optional<std::string> partnerText;  // none: the partner entry is left as it is
};

// The steps of a change handler after its guard: colours and the partner's new text.
HandlerResult changeHandler(Linked entry, const HandlerInput& input);

}  // namespace lorvex::gui::settings
