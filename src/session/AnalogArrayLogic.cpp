/*
 * Drives the analog array tab, turning stored measurements and VOA register answers into view
 * calls, and button presses into register writes. The loop calls pass, which lays the tab out and
 * reads the VOA state once, then refreshes the power labels from the measurement set without a
 * device request of its own. The buttons select a channel, write to it and read the target
 * register back, so the entry shows what the device answers. One lock keeps each selection
 * together with the requests that rely on it.
 */
#include "session/AnalogArrayLogic.h"

#include <cmath>
#include <cstdio>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "measurement/Measurements.h"
#include "session/ReplyText.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex::session {

namespace {

constexpr std::size_t kPowerTextWidth = 12;
// Entered targets are read to this many decimals: far below the register's hundredths,
// and a target in range still fits a long long at that scale.
constexpr int kEntryDecimals = 13;
constexpr long long kPerHundredth = 100000000000LL;  // 10^(kEntryDecimals - 2)
constexpr long long kWordSpan = 65536;
constexpr long long kLowestPower = -32768, kHighestPower = 32767;  // hundredths of a dBm

// The entered value in hundredths, rounded down as int(100 x t) and int(100 x t + 65536)
// do for the targets in range, within [lowest, highest] hundredths.
AaTargetWord hundredthsEntry(std::string_view text, long long lowest, long long highest) {
  text = trimmed(text);
  // Checked apart from the scaling, so that a failure to scale below can only mean a number too
  // large, not bad text.
  if (!numtext::parseDecimal(text)) return {AaTarget::NotANumber, 0};
  const std::optional<long long> fine = truncateScaled(text, kEntryDecimals);
  // A number too large to scale is far outside every register.
  if (!fine || *fine < lowest * kPerHundredth || *fine > highest * kPerHundredth) return {AaTarget::OutOfRange, 0};
  // Division truncates toward zero, so a negative remainder needs one more step down. "-0.005" is
  // -50000000000 at the fine scale: the quotient 0 becomes -1, and the word 65535. The range was
  // tested at the fine scale, so this step cannot fall below the lowest value, and "327.675" is
  // refused rather than cut to 327.67.
  long long hundredths = *fine / kPerHundredth;
  if (*fine % kPerHundredth < 0) --hundredths;
  return {AaTarget::Ok, static_cast<int>(hundredths < 0 ? hundredths + kWordSpan : hundredths)};
}

}  // namespace

const char* aaModeText(AaMode mode) { return mode == AaMode::Power ? kAaConstantPower : kAaConstantAbsorption; }

int aaChannels(const Parameters& parameters) {
  const std::optional<long long> n = parameters.Get_Parameter(keys::AAChannels).asInt();
  if (!n || *n < 0) return 0;
  return *n > kAaSlots ? kAaSlots : static_cast<int>(*n);
}

bool aaHasVoa(const Parameters& parameters) { return parameters.Get_Parameter(keys::AAVOA).isTrue(); }

std::string aaPowerText(double dBm) {
  std::string text = format("%.2f dBm", std::fabs(dBm));
  const char sign = dBm < 0 ? '-' : '+';
  // A shorter text leaves at least one padding blank for the sign to overwrite; at twelve
  // characters or more the sign would replace a digit, so it is inserted instead. The sign comes
  // from the unrounded value, so -0.001 shows as "-   0.00 dBm".
  if (text.size() < kPowerTextWidth) {
    text.insert(0, kPowerTextWidth - text.size(), ' ');
    text[0] = sign;
  } else {
    text.insert(text.begin(), sign);
  }
  return text;
}

std::vector<std::string> aaPlotChoices(int channels) {
  std::vector<std::string> choices;
  for (int ch = 0; ch < channels; ++ch) choices.push_back(std::to_string(ch));
  return choices;
}

// With 8 channels the last window starts at 4: picking channel 2 gives first = 2, picking channel
// 6 gives first = 4.
AaGraphConfig aaPlotConfig(int selected, int channels) {
  const int lastWindow = channels - kAaPlotWindow;
  int first = selected <= lastWindow ? selected : lastWindow;
  // Fewer than four channels: the window still starts at channel 0.
  if (first < 0) first = 0;
  return {first, selected};
}

double aaPowerTargetFromWord(long word) { return toSigned16(word) * 0.01; }

std::string aaPowerTargetText(long word) { return format("%.2f", aaPowerTargetFromWord(word)); }

std::string aaAbsorptionText(long word) { return format("%.2f", word * 0.01); }

AaTargetWord aaPowerTargetWord(std::string_view text) { return hundredthsEntry(text, kLowestPower, kHighestPower); }

AaTargetWord aaAbsorptionWord(std::string_view text) { return hundredthsEntry(text, 0, kAaMaxAbsorptionWord); }

AnalogArrayLogic::AnalogArrayLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements,
                                   AnalogArrayView& view)
    : itla_(itla), p_(parameters), measurements_(measurements), view_(view) {}

// A disabled tab only postpones the layout. The flag is cleared after the layout and the first
// power labels, so initialsetup() stays true until both are done.
bool AnalogArrayLogic::pass(bool tabEnabled) {
  if (!tabEnabled) return false;
  if (initialsetup_) layout();
  refreshPowers();
  initialsetup_ = false;
  return true;
}

// The order matters: showSlots shows all the widgets of a slot, so the VOA controls are hidden
// after it, and fitRows needs the rows shown. The device read-back comes last, once its slots
// exist.
void AnalogArrayLogic::layout() {
  const int channels = aaChannels(p_);
  view_.showSlots(channels);
  view_.fitRows(channels);
  if (!aaHasVoa(p_)) view_.hideVoaControls();
  view_.showPlotChoices(aaPlotChoices(channels));
  readVoa();
}

void AnalogArrayLogic::readVoa() {
  if (!aaHasVoa(p_)) return;
  // The lock is taken per channel, so a button press can run between two channels. Without one,
  // counting down leaves channel 0 selected on the device.
  for (int ch = aaChannels(p_) - 1; ch >= 0; --ch) readChannel(ch);
}

void AnalogArrayLogic::readChannel(int ch) {
  std::lock_guard lock(sequence_);
  itla_.ITLA(REG_Channel, ch, 1);
  const std::optional<long> mode = number(itla_.ITLA(REG_AaVoaMode, 0, 0));
  // A mode the array does not give says nothing of the channel: its slot stays as it is.
  if (!mode) return;
  if (*mode != 0) {
    view_.showMode(ch, AaMode::Power, "dBm");
    readTarget(ch, AaMode::Power);
  } else {
    view_.showMode(ch, AaMode::Absorption, "dB");
    readTarget(ch, AaMode::Absorption);
  }
}

// Reads whichever channel was selected last, so the caller must have written REG_Channel under the
// same lock. An answer that is not a number leaves the entry's text alone.
void AnalogArrayLogic::readTarget(int ch, AaMode mode) {
  if (mode == AaMode::Power) {
    if (const auto word = number(itla_.ITLA(REG_AaPowerTarget, 0, 0)))
      view_.showTarget(ch, mode, aaPowerTargetText(*word));
  } else {
    if (const auto word = number(itla_.ITLA(REG_AaAbsorption, 0, 0)))
      view_.showTarget(ch, mode, aaAbsorptionText(*word));
  }
}

void AnalogArrayLogic::refreshPowers() {
  const int channels = aaChannels(p_);
  for (int ch = 0; ch < channels; ++ch) {
    // Before a channel's first reading, latest gives 0, so its label shows "+   0.00 dBm".
    const double p = measurements_.latest("power_" + std::to_string(ch) + "(dBm)");
    if (!std::isnan(p)) view_.showPower(ch, aaPowerText(p));
  }
}

// Reads AAChannels afresh at each call, so a press on a slot beyond the current count does
// nothing.
bool AnalogArrayLogic::inRange(int ch) const { return ch >= 0 && ch < aaChannels(p_); }

void AnalogArrayLogic::change_mode(int ch, const std::string& buttonText) {
  if (!inRange(ch)) return;
  std::lock_guard lock(sequence_);
  itla_.ITLA(REG_Channel, ch, 1);
  // The button shows the current mode and a press asks for the other one. The match is exact:
  // kAaInitialMode, with its small "a", differs, so a press before any read-back selects
  // absorption.
  const AaMode next = buttonText == kAaConstantAbsorption ? AaMode::Power : AaMode::Absorption;
  // The view then shows the requested mode without reading it back; only the target is read from
  // the device.
  itla_.ITLA(REG_AaVoaMode, next == AaMode::Power ? 1 : 0, 1);
  view_.showMode(ch, next, next == AaMode::Power ? "dBm" : "dB");
  readTarget(ch, next);
}

void AnalogArrayLogic::update_value(int ch, const std::string& powerEntry, const std::string& absorptionEntry) {
  if (!inRange(ch)) return;
  std::lock_guard lock(sequence_);
  itla_.ITLA(REG_Channel, ch, 1);
  // The device's mode, not the button's text, decides which entry is used and which register is
  // written. Without a numeric answer nothing is written or shown.
  const std::optional<long> reported = number(itla_.ITLA(REG_AaVoaMode, 0, 0));
  if (!reported) return;
  const AaMode mode = *reported != 0 ? AaMode::Power : AaMode::Absorption;
  view_.showMode(ch, mode, mode == AaMode::Power ? "dBm" : "dB ");
  const AaTargetWord target = mode == AaMode::Power ? aaPowerTargetWord(powerEntry) : aaAbsorptionWord(absorptionEntry);
  // Marked before the early return, so a refused entry is flagged and an accepted one loses an
  // earlier flag.
  view_.markTarget(ch, mode, target.status == AaTarget::Ok);
  if (target.status != AaTarget::Ok) return;
  itla_.ITLA(mode == AaMode::Power ? REG_AaPowerTarget : REG_AaAbsorption, target.word, 1);
  // Replaces the typed text with the stored value: "1.159" dB is sent as 115, and an answer of 115
  // shows "1.15".
  readTarget(ch, mode);
}

AaGraphConfig AnalogArrayLogic::plotConfig(int selected) const { return aaPlotConfig(selected, aaChannels(p_)); }

}  // namespace lorvex::session
