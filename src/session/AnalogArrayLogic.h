#pragma once
// The analog array tab without a window: the channels' power labels, the plot
// channel list and its graph configuration, the one-time layout pass with each
// channel's VOA read-back, and the mode and "Update" buttons with their register
// encodings. Each pass and each button hands one AnalogArrayReport to the sink (the
// layout pass two: the rows are shown first, so that they are laid out while the pass
// waits to fit them); the tab applies each whole on the GUI thread. The channels
// themselves are the analog array rows of measurement/Channels.h.
//
// Threads: the layout pass and the power labels run on the tab's loop, the buttons on
// the GUI thread. The VOA registers address the channel last written to REG_Channel,
// so every selection and the transactions that depend on it run under one lock, which
// is also held while their report is handed over: the tab shows the reports in the
// order of the transactions.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measurement/Channels.h"

namespace lorvex {
class Measurements;
class Parameters;
class RegisterLink;
}  // namespace lorvex

namespace lorvex::session {

inline constexpr int kAaSlots = channels::kAnalogArrayChannels;  // row slots of the tab, one per channel
inline constexpr int kAaPlotWindow = 4;                          // channels the graph offers at once
inline constexpr int kAaMaxAbsorptionWord = 65535;               // hundredths of a dB in an unsigned word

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

// A slot as a pass or a button leaves it; none leaves a widget as it was.
struct AaSlotReport {
  std::optional<std::string> power;  // the power label
  // The mode: the button's text, the one target entry shown, the unit.
  std::optional<AaMode> mode;
  std::string unit;
  // The shown mode's target entry: refused (red, nothing written) or taken; then a
  // read-back's text, which takes back a refusal.
  std::optional<bool> targetValid;
  std::optional<std::string> target;
  bool operator==(const AaSlotReport&) const = default;
};

struct AnalogArrayReport {
  // Slots 0 .. shown - 1 with all seven widgets shown, the others all hidden.
  std::optional<int> slotsShown;
  // The rows have been shown and laid out: shrink the text until the first this many fit.
  std::optional<int> fitRows;
  bool hideVoaControls = false;  // an array without VOA: only the name and power labels stay
  std::optional<std::vector<std::string>> plotChoices;
  std::array<AaSlotReport, kAaSlots> rows{};  // by channel
  bool operator==(const AnalogArrayReport&) const = default;
};

class AnalogArrayLogic {
 public:
  // Called on the thread of the pass or button, once for each report that changes something.
  using Sink = std::function<void(AnalogArrayReport)>;
  // Waits on the loop's thread for shown rows to be laid out; false when the loop ends.
  using Settle = std::function<bool()>;

  AnalogArrayLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements, Sink sink,
                   Settle settle);
  AnalogArrayLogic(const AnalogArrayLogic&) = delete;
  AnalogArrayLogic& operator=(const AnalogArrayLogic&) = delete;

  // One pass of the loop `updatevalues`: nothing unless the tab is enabled; then the
  // layout pass once, and the power labels, in one report. True when it ran.
  bool pass(bool tabEnabled);
  bool initialsetup() const { return initialsetup_.load(); }

  // The layout pass: the slots (reported at once), a settle, then the rows fitted, the
  // VOA controls, the plot choices and the VOA read-back.
  void layout();
  // Each channel's VOA state from channel AAChannels - 1 down to 0 (nothing without VOA).
  void readVoa();
  // The power labels from the measurement set; a value that is not a number leaves
  // its label as it was, and a channel not polled yet since the set was made is blank.
  void refreshPowers();

  // The mode button of slot ch, deciding by the text it shows (GUI thread).
  void change_mode(int ch, const std::string& buttonText);
  // The "Update" button of slot ch with the two entries' texts (GUI thread); the mode
  // is the one the array reports.
  void update_value(int ch, const std::string& powerEntry, const std::string& absorptionEntry);

  AaGraphConfig plotConfig(int selected) const;

 private:
  bool inRange(int ch) const;
  // The operations above adding to the report of the pass or button that runs them;
  // those marked "locked" expect sequence_ held.
  void layout(AnalogArrayReport& r, std::unique_lock<std::mutex>& sequence);
  void readVoa(AnalogArrayReport& r);                          // locked
  void readChannel(AnalogArrayReport& r, int ch);              // locked
  void readTarget(AnalogArrayReport& r, int ch, AaMode mode);  // locked
  void refreshPowers(AnalogArrayReport& r);
  // Hands a report that changes something to the sink.
  void post(AnalogArrayReport r);

  RegisterLink& itla_;
  const Parameters& p_;
  const Measurements& measurements_;
  Sink sink_;
  Settle settle_;

  std::atomic<bool> initialsetup_{true};
  // Held across a channel selection, the VOA transactions addressed by it and the
  // handing over of their report.
  std::mutex sequence_;
};

}  // namespace lorvex::session
