#pragma once
// The Settings tab's linked entries, computed without a window: the fine-tune
// conversions and what a change handler does. An entry holds a number when
// numtext::parseDecimalInBlanks reads it (what an operator types, blanks around).

#include <optional>
#include <string>

namespace lorvex::session::settings {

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

// The colour of an entry without a partner (power, Silk Sweep range, speed, trigger):
// red when its text is no number (`whole`: no whole number) or lies outside the limits
// as the row's labels show them; a label without a number sets no limit.
Colour entryColour(const std::string& text, const std::string& minLabel, const std::string& maxLabel,
                   bool whole = false);

}  // namespace lorvex::session::settings
