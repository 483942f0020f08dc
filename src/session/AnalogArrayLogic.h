#pragma once
// The analog array tab without a window: the channels' power labels, the plot
// channel list and its graph configuration, the one-time layout pass with each
// channel's VOA read-back, and the mode and "Update" buttons with their register
// encodings. Reports through AnalogArrayView; the tab implements it by posting to the
// GUI thread.
//
// Threads: the layout pass and the power labels run on the tab's loop, the buttons on
// the GUI thread. The VOA registers address the channel last written to REG_Channel,
// so every selection and the transactions that depend on it run under one lock.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {
class Measurements;
class Parameters;
class RegisterLink;
}  // namespace lorvex

namespace lorvex::session {

inline constexpr int kAaSlots = 24;                 // row slots of the tab, one per possible channel
inline constexpr int kAaPlotWindow = 4;             // channels the graph offers at once
inline constexpr int kAaMaxAbsorptionWord = 65535;  // hundredths of a dB in an unsigned word

inline constexpr char kAaConstantPower[] = "Constant Power";
inline constexpr char kAaConstantAbsorption[] = "Constant Absorption";
inline constexpr char kAaInitialMode[] = "Constant absorption";  // the button before any read-back

enum class AaMode { Absorption, Power };
// The mode button's text for a mode the array reports.
const char* aaModeText(AaMode mode);

// The channels the tab shows: AAChannels within 0..24; a missing or non-numeric
// AAChannels counts as none.
int aaChannels(const Parameters& parameters);
bool aaHasVoa(const Parameters& parameters);

// A power label: |dBm| as "%.2f dBm" right-aligned in 12 characters with the sign in
// the first column ("-   3.50 dBm", "+  12.25 dBm", "+   0.00 dBm"). A number too wide
// for that keeps its digits and gets the sign in front.
std::string aaPowerText(double dBm);

// The plot channel list's choices, "0" .. channels - 1.
std::vector<std::string> aaPlotChoices(int channels);
// Set_config's arguments for a picked channel: the window of four starts at the
// channel, or at the last window that the array fills, never below channel 0.
struct AaGraphConfig {
  int first = 0;
  int selected = 0;
  bool operator==(const AaGraphConfig&) const = default;
};
AaGraphConfig aaPlotConfig(int selected, int channels);

// ---- Encodings -------------------------------------------------------------------
// Register 115 read back: signed hundredths of a dBm.
double aaPowerTargetFromWord(long word);
// The entries' texts of a read-back, "%.2f".
std::string aaPowerTargetText(long word);
std::string aaAbsorptionText(long word);

// An entered target as the register word, computed on the decimal digits (no binary
// rounding): the hundredths below the entered value, negative powers in two's
// complement ("-3.5" is 65186, "12.25" is 1225, "1.15" dB is 115). No value for text
// that is not a number or a target outside -327.68..327.67 dBm or 0..655.35 dB.
enum class AaTarget { Ok, NotANumber, OutOfRange };
struct AaTargetWord {
  AaTarget status = AaTarget::NotANumber;
  int word = 0;
};
AaTargetWord aaPowerTargetWord(std::string_view text);
AaTargetWord aaAbsorptionWord(std::string_view text);

// Where AnalogArrayLogic reports; called on the thread of the operation, in order.
class AnalogArrayView {
 public:
  virtual ~AnalogArrayView() = default;
  // Slots 0 .. shown - 1 with all seven widgets shown, the others all hidden.
  virtual void showSlots(int shown) = 0;
  // The rows are shown: once they are laid out, shrink the text until the first
  // `channels` rows fit. May wait for the layout; the reports after it apply later.
  virtual void fitRows(int channels) = 0;
  // An array without VOA: only the name and power labels stay.
  virtual void hideVoaControls() = 0;
  virtual void showPlotChoices(const std::vector<std::string>& choices) = 0;
  virtual void showPower(int ch, const std::string& text) = 0;
  // The mode of a slot: the button's text, the one target entry shown, the unit.
  virtual void showMode(int ch, AaMode mode, const std::string& unit) = 0;
  virtual void showTarget(int ch, AaMode mode, const std::string& text) = 0;
  // An entry refused (red, nothing written) or taken (its normal colour).
  virtual void markTarget(int ch, AaMode mode, bool valid) = 0;
};

class AnalogArrayLogic {
 public:
  AnalogArrayLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements,
                   AnalogArrayView& view);
  AnalogArrayLogic(const AnalogArrayLogic&) = delete;
  AnalogArrayLogic& operator=(const AnalogArrayLogic&) = delete;

  // One pass of the loop `updatevalues`: nothing unless the tab is enabled; then the
  // layout pass once, and the power labels. True when it ran.
  bool pass(bool tabEnabled);
  bool initialsetup() const { return initialsetup_.load(); }

  // The layout pass: the slots, the rows fitted, the VOA controls, the plot choices
  // and the VOA read-back.
  void layout();
  // Each channel's VOA state from channel AAChannels - 1 down to 0 (nothing without VOA).
  void readVoa();
  // The power labels from the measurement set; a value that is not a number leaves
  // its label as it was.
  void refreshPowers();

  // The mode button of slot ch, deciding by the text it shows (GUI thread).
  void change_mode(int ch, const std::string& buttonText);
  // The "Update" button of slot ch with the two entries' texts (GUI thread); the mode
  // is the one the array reports.
  void update_value(int ch, const std::string& powerEntry, const std::string& absorptionEntry);

  AaGraphConfig plotConfig(int selected) const;

 private:
  bool inRange(int ch) const;
  // Under sequence_: the selected channel's target register read into its entry.
  void readTarget(int ch, AaMode mode);
  void readChannel(int ch);

  RegisterLink& itla_;
  const Parameters& p_;
  const Measurements& measurements_;
  AnalogArrayView& view_;

  std::atomic<bool> initialsetup_{true};
  // Held across a channel selection and the VOA transactions addressed by it.
  std::mutex sequence_;
};

}  // namespace lorvex::session
