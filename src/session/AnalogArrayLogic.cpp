/*
 * Carries the analog array's state between registers, measurements and the tab's reports. A pass
 * fills one report with the power labels and, the first time, with the layout and each channel's
 * VOA state; a button selects its channel, does its register transactions and reports the result.
 * Reports leave through post(), which drops those that say nothing. The register sequences share
 * the selected channel, so they run under sequence_ until their report is handed over, while the
 * power labels come from the measurements and need no lock.
 */
#include "session/AnalogArrayLogic.h"

#include <cmath>
#include <cstdio>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "measurement/Channels.h"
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
// Added to negative hundredths to give their 16-bit two's complement word: -350 becomes 65186.
constexpr long long kWordSpan = 65536;
constexpr long long kLowestPower = -32768, kHighestPower = 32767;  // hundredths of a dBm

// The entered value in hundredths, rounded down as int(100 x t) and int(100 x t + 65536)
// do for the targets in range, within [lowest, highest] hundredths.
AaTargetWord hundredthsEntry(std::string_view text, long long lowest, long long highest) {
  text = trimmed(text);
  if (!numtext::parseDecimal(text)) return {AaTarget::NotANumber, 0};
  // The limits are checked on the fine value, before rounding: 327.675 dBm is refused although its
  // hundredths would round down to 32767, and -0.001 dB is refused although it is nearly 0.
  const std::optional<long long> fine = truncateScaled(text, kEntryDecimals);
  // A number too large to scale is far outside every register.
  if (!fine || *fine < lowest * kPerHundredth || *fine > highest * kPerHundredth) return {AaTarget::OutOfRange, 0};
  // Division cuts toward zero, so a negative value with a remainder goes down one more: -3.505
  // gives -350, then -351, and the word 65185.
  long long hundredths = *fine / kPerHundredth;
  if (*fine % kPerHundredth < 0) --hundredths;
  return {AaTarget::Ok, static_cast<int>(hundredths < 0 ? hundredths + kWordSpan : hundredths)};
}

}  // namespace

const char* aaModeText(AaMode mode) { return mode == AaMode::Power ? kAaConstantPower : kAaConstantAbsorption; }

int aaChannels(const Parameters& parameters) {
  const std::optional<long long> n = parameters.Get_Parameter(keys::AAChannels).asInt();
  if (!n || *n < 0) return 0;
  // The cap keeps each channel number a valid index into a report's rows.
  return *n > kAaSlots ? kAaSlots : static_cast<int>(*n);
}

bool aaHasVoa(const Parameters& parameters) { return parameters.Get_Parameter(keys::AAVOA).isTrue(); }

std::string aaPowerText(double dBm) {
  std::string text = format("%.2f dBm", std::fabs(dBm));
  // The sign comes from the unrounded value, so -0.001 shows as "-   0.00 dBm".
  const char sign = dBm < 0 ? '-' : '+';
  if (text.size() < kPowerTextWidth) {
    text.insert(0, kPowerTextWidth - text.size(), ' ');
    // The padding added at least one blank, so the sign overwrites a blank and not a digit. A text
    // of exactly 12 characters takes the other branch and grows to 13.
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

AaGraphConfig aaPlotConfig(int selected, int channels) {
  // With 24 channels the last window starts at 20: channel 5 gives a window from 5, and channel 22
  // one from 20.
  const int lastWindow = channels - kAaPlotWindow;
  int first = selected <= lastWindow ? selected : lastWindow;
  // Fewer than four channels: the window still starts at channel 0.
  if (first < 0) first = 0;
  return {first, selected};
}

// The word is read as signed 16 bits: 65186 is -350 hundredths, or -3.50 dBm.
double aaPowerTargetFromWord(long word) { return toSigned16(word) * 0.01; }

std::string aaPowerTargetText(long word) { return format("%.2f", aaPowerTargetFromWord(word)); }

std::string aaAbsorptionText(long word) { return format("%.2f", word * 0.01); }

AaTargetWord aaPowerTargetWord(std::string_view text) { return hundredthsEntry(text, kLowestPower, kHighestPower); }

AaTargetWord aaAbsorptionWord(std::string_view text) { return hundredthsEntry(text, 0, kAaMaxAbsorptionWord); }

AnalogArrayLogic::AnalogArrayLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements,
                                   Sink sink, Settle settle)
    : itla_(itla), p_(parameters), measurements_(measurements), sink_(std::move(sink)), settle_(std::move(settle)) {}

void AnalogArrayLogic::post(AnalogArrayReport r) {
  // A report equal to an empty one would change no widget, so the sink is not called.
  if (r != AnalogArrayReport{}) sink_(std::move(r));
}

bool AnalogArrayLogic::pass(bool tabEnabled) {
  if (!tabEnabled) return false;
  AnalogArrayReport r;
  // Declared here but locked only inside layout(), so that it stays held until post() below has
  // returned. A pass that only refreshes the powers never takes it.
  std::unique_lock sequence(sequence_, std::defer_lock);
  if (initialsetup_) layout(r, sequence);
  refreshPowers(r);
  post(std::move(r));
  // Cleared after the report is handed over, so initialsetup() stays true until the sink has the
  // layout.
  initialsetup_ = false;
  return true;
}

void AnalogArrayLogic::layout() {
  AnalogArrayReport r;
  std::unique_lock sequence(sequence_, std::defer_lock);
  layout(r, sequence);
  post(std::move(r));
}

void AnalogArrayLogic::layout(AnalogArrayReport& r, std::unique_lock<std::mutex>& sequence) {
  const int channels = aaChannels(p_);
  // Shown now, so that the toolkit lays the rows out while this pass waits to fit them.
  AnalogArrayReport shown;
  shown.slotsShown = channels;
  post(std::move(shown));
  // When the loop ends during the wait, fitRows stays unset, because the rows may not be laid out
  // yet.
  if (settle_()) r.fitRows = channels;
  r.hideVoaControls = !aaHasVoa(p_);
  r.plotChoices = aaPlotChoices(channels);
  // Held until the pass's report is handed over: a button pressed meanwhile reports after it.
  sequence.lock();
  readVoa(r);
}

void AnalogArrayLogic::readVoa() {
  std::lock_guard lock(sequence_);
  AnalogArrayReport r;
  readVoa(r);
  post(std::move(r));
}

void AnalogArrayLogic::readVoa(AnalogArrayReport& r) {
  if (!aaHasVoa(p_)) return;
  // Counting down leaves channel 0 selected in REG_Channel at the end.
  for (int ch = aaChannels(p_) - 1; ch >= 0; --ch) readChannel(r, ch);
}

void AnalogArrayLogic::readChannel(AnalogArrayReport& r, int ch) {
  // The selection has to come first: the mode and target registers below answer for the channel
  // written here.
  itla_.ITLA(REG_Channel, ch, 1);
  const std::optional<long> mode = number(itla_.ITLA(REG_AaVoaMode, 0, 0));
  // A mode the array does not give says nothing of the channel: its slot stays as it is.
  if (!mode) return;
  AaSlotReport& slot = r.rows[static_cast<std::size_t>(ch)];
  if (*mode != 0) {
    slot.mode = AaMode::Power;
    slot.unit = "dBm";
  } else {
    slot.mode = AaMode::Absorption;
    slot.unit = "dB";
  }
  readTarget(r, ch, *slot.mode);
}

void AnalogArrayLogic::readTarget(AnalogArrayReport& r, int ch, AaMode mode) {
  AaSlotReport& slot = r.rows[static_cast<std::size_t>(ch)];
  if (mode == AaMode::Power) {
    // Without a number in the answer the target stays unset, and the entry keeps its text.
    if (const auto word = number(itla_.ITLA(REG_AaPowerTarget, 0, 0))) slot.target = aaPowerTargetText(*word);
  } else {
    if (const auto word = number(itla_.ITLA(REG_AaAbsorption, 0, 0))) slot.target = aaAbsorptionText(*word);
  }
}

void AnalogArrayLogic::refreshPowers() {
  AnalogArrayReport r;
  refreshPowers(r);
  post(std::move(r));
}

void AnalogArrayLogic::refreshPowers(AnalogArrayReport& r) {
  const int shown = aaChannels(p_);
  for (int ch = 0; ch < shown; ++ch) {
    const std::optional<double> p = measurements_.reading(channels::analogArrayPower(ch).name);
    // A NaN reading falls through both branches and leaves the label as it was.
    if (!p) r.rows[static_cast<std::size_t>(ch)].power = "";  // nothing asked yet
    else if (!std::isnan(*p)) r.rows[static_cast<std::size_t>(ch)].power = aaPowerText(*p);
  }
}

bool AnalogArrayLogic::inRange(int ch) const { return ch >= 0 && ch < aaChannels(p_); }

void AnalogArrayLogic::change_mode(int ch, const std::string& buttonText) {
  if (!inRange(ch)) return;
  std::lock_guard lock(sequence_);
  AnalogArrayReport r;
  itla_.ITLA(REG_Channel, ch, 1);
  // The button's text names the mode being left: "Constant Absorption" switches to power, and any
  // other text to absorption.
  const AaMode next = buttonText == kAaConstantAbsorption ? AaMode::Power : AaMode::Absorption;
  itla_.ITLA(REG_AaVoaMode, next == AaMode::Power ? 1 : 0, 1);
  AaSlotReport& slot = r.rows[static_cast<std::size_t>(ch)];
  slot.mode = next;
  slot.unit = next == AaMode::Power ? "dBm" : "dB";
  // The two modes keep their targets in different registers, so the entry now shown needs its own
  // read-back.
  readTarget(r, ch, next);
  post(std::move(r));
}

void AnalogArrayLogic::update_value(int ch, const std::string& powerEntry, const std::string& absorptionEntry) {
  if (!inRange(ch)) return;
  std::lock_guard lock(sequence_);
  AnalogArrayReport r;
  itla_.ITLA(REG_Channel, ch, 1);
  // The array is asked for its mode because that decides which entry is read and which register is
  // written. Without an answer nothing is written or reported.
  const std::optional<long> reported = number(itla_.ITLA(REG_AaVoaMode, 0, 0));
  if (!reported) return;
  const AaMode mode = *reported != 0 ? AaMode::Power : AaMode::Absorption;
  AaSlotReport& slot = r.rows[static_cast<std::size_t>(ch)];
  slot.mode = mode;
  slot.unit = mode == AaMode::Power ? "dBm" : "dB ";
  const AaTargetWord target = mode == AaMode::Power ? aaPowerTargetWord(powerEntry) : aaAbsorptionWord(absorptionEntry);
  slot.targetValid = target.status == AaTarget::Ok;
  if (target.status == AaTarget::Ok) {
    itla_.ITLA(mode == AaMode::Power ? REG_AaPowerTarget : REG_AaAbsorption, target.word, 1);
    // The read-back shows what the register now holds: an entry of "-3.5" is written as 65186 and
    // returns as "-3.50".
    readTarget(r, ch, mode);
  }
  post(std::move(r));
}

AaGraphConfig AnalogArrayLogic::plotConfig(int selected) const { return aaPlotConfig(selected, aaChannels(p_)); }

}  // namespace lorvex::session
