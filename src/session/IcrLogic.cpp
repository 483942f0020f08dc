#include "session/IcrLogic.h"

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

constexpr int kClass40 = 40;
constexpr int kFirstPeakingVersion = 3;
constexpr int kLastTraceWindow = 13;  // first index of the last window of four traces
constexpr long kPdOverflow = 1;
constexpr long kPdTooLittleLight = 256;
// One step of the gain and output adjust fields, 3.3 V / 256, exactly, in nanovolts:
// every step boundary is a whole number of nanovolts, so volts truncated to
// nanovolts give the same floor as the exact value.
constexpr long long kStepNanovolts = 12890625;
constexpr int kNanoDecimals = 9;

// The photodiode channels and amplifier lanes a class 40 board carries.
constexpr std::array<bool, kIcrChannels> kClass40Channels = {true, false, true, false, false, true, false, true, true};
constexpr std::array<bool, kIcrLanes> kClass40Lanes = {true, false, true, false};

// The entered value scaled by 10^decimals on its digits; none for text that is not a
// non-negative number ("-0" is zero, "-0.001" negative).
std::optional<long long> nonNegativeScaled(std::string_view text, int decimals) {
  text = trimmed(text);
  const std::optional<double> value = numtext::parseDecimal(text);
  if (!value || *value < 0) return std::nullopt;
  const std::optional<long long> scaled = truncateScaled(text, decimals);
  if (!scaled || *scaled < 0) return std::nullopt;
  return scaled;
}

int laneData(int lane) { return lane * ICR_CHANNEL_STEP; }

std::size_t controlIndex(IcrLaneControl control) { return control == IcrLaneControl::Gain ? 0 : 1; }

}  // namespace

const std::array<std::string_view, kIcrChannels>& icrPhotodiodeLabels() {
  static constexpr std::array<std::string_view, kIcrChannels> labels = {"XIn", "XIp", "XQn", "XQp",      "YIn",
                                                                        "YIp", "YQn", "YQp", "PD Signal"};
  return labels;
}

const std::array<std::string_view, kIcrLanes>& icrLaneNames() {
  static constexpr std::array<std::string_view, kIcrLanes> names = {"XI", "XQ", "YI", "YQ"};
  return names;
}

const std::array<std::string_view, kIcrTraces>& icrTraceChoices() {
  static constexpr std::array<std::string_view, kIcrTraces> choices = {
      "photodiode_XIn", "photodiode_XIp", "photodiode_XQn",  "photodiode_XQp", "photodiode_YIn", "photodiode_YIp",
      "photodiode_YQn", "photodiode_YQp", "photodiode_Cath", "PeakV_XI",       "PeakV_XQ",       "PeakV_YI",
      "PeakV_YQ",       "TIACurrent_XI",  "TIACurrent_XQ",   "TIACurrent_YI",  "TIACurrent_YQ"};
  return choices;
}

std::optional<IcrGraphConfig> icrTraceConfig(int index) {
  if (index < 0 || index >= kIcrTraces) return std::nullopt;
  return IcrGraphConfig{index <= kLastTraceWindow ? index : kLastTraceWindow, index};
}

double icrStepsToVolts(long v) { return v * 3.3 / 256; }

std::string icrVoltsText(long v) { return format("%.2f", icrStepsToVolts(v)); }

std::optional<int> icrStepsEntry(std::string_view text) {
  const std::optional<long long> nanovolts = nonNegativeScaled(text, kNanoDecimals);
  if (!nanovolts) return std::nullopt;
  // 256 x volts / 3.3 is volts over one step; its floor, on whole nanovolts.
  const long long v = *nanovolts / kStepNanovolts;
  if (v > kIcrMaxSteps) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<int> icrVoaEntry(std::string_view text) {
  const std::optional<long long> hundredths = nonNegativeScaled(text, 2);
  if (!hundredths || *hundredths > kIcrMaxVoa) return std::nullopt;
  return static_cast<int>(*hundredths);
}

IcrAgcLayout icrAgcLayout(bool agcX, bool agcY) {
  IcrAgcLayout layout;
  layout.automatic = {agcX, agcX, agcY, agcY};
  const int m = (agcX ? 1 : 0) + (agcY ? 2 : 0);
  layout.gainSetShown = m != 3;
  layout.outputAdjustSetShown = m != 0;
  return layout;
}

bool icrChannelOnBoard(int channel, std::optional<long long> icrClass) {
  if (channel < 0 || channel >= kIcrChannels) return false;
  return icrClass != kClass40 || kClass40Channels[static_cast<std::size_t>(channel)];
}

bool icrLaneOnBoard(int lane, std::optional<long long> icrClass) {
  if (lane < 0 || lane >= kIcrLanes) return false;
  return icrClass != kClass40 || kClass40Lanes[static_cast<std::size_t>(lane)];
}

IcrBoardLayout icrBoardLayout(const Parameters& parameters) {
  const std::optional<long long> version = parameters.Get_Parameter(keys::ICRversion).asInt();
  const std::optional<long long> klass = parameters.Get_Parameter(keys::ICRclass).asInt();
  const bool class40 = klass == kClass40;
  IcrBoardLayout layout;
  if (version) layout.versionText = "Version " + std::to_string(*version);
  if (klass) layout.classText = "Class " + std::to_string(*klass);
  layout.peakingShown = !(version && *version < kFirstPeakingVersion);
  for (int ch = 0; ch < kIcrChannels; ++ch)
    layout.photodiodeRowShown[static_cast<std::size_t>(ch)] = icrChannelOnBoard(ch, klass);
  for (int lane = 0; lane < kIcrLanes; ++lane)
    layout.tiaRowShown[static_cast<std::size_t>(lane)] = icrLaneOnBoard(lane, klass);
  layout.agcXShown = !class40;
  layout.agcYText = class40 ? "AGC" : "AGC Y";
  layout.shutdownYShown = !class40;
  layout.shutdownXText = class40 ? "Output Control" : "Shutdown X";
  return layout;
}

IcrLogic::IcrLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements, IcrView& view)
    : itla_(itla), p_(parameters), measurements_(measurements), view_(view) {}

bool IcrLogic::class40() const { return p_.Get_Parameter(keys::ICRclass).asInt() == kClass40; }

bool IcrLogic::pass(bool tabEnabled) {
  if (!p_.Get_Parameter(keys::Interupts).isTrue() || !tabEnabled) return false;
  if (!initialsetup_) {
    initialSetup();
    initialsetup_ = true;
  }
  getPDreadings();
  getTIAcurrent();
  getPeak();
  updateVOA();
  return true;
}

void IcrLogic::getPDreadings() {
  const bool only40 = class40();
  std::array<IcrPhotodiode, kIcrChannels> rows;
  for (int ch = 0; ch < kIcrChannels; ++ch) {
    const auto at = static_cast<std::size_t>(ch);
    double current = 0;
    std::optional<long> range;
    if (!only40 || kClass40Channels[at]) {
      // A current that is no number says nothing of the channel: its range is not asked.
      if (const auto mA = number(itla_.ITLA(REG_IcrPdCurrent, ch * ICR_CHANNEL_STEP, 0))) {
        current = *mA * 0.001;
        range = number(itla_.ITLA(REG_IcrPdRange, ch * ICR_CHANNEL_STEP, 0));
      }
    }
    rows[at].reading = format("%.3f mA", current);
    if (range == kPdOverflow) rows[at].comment = kPdOverflowText;
    if (range == kPdTooLittleLight) rows[at].comment = kNotEnoughLightText;
  }
  view_.showPhotodiodes(rows);
}

void IcrLogic::getTIAcurrent() {
  const bool only40 = class40();
  std::array<std::string, kIcrLanes> currents;
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const auto at = static_cast<std::size_t>(lane);
    double current = 0;
    if (!only40 || kClass40Lanes[at])
      if (const auto v = number(itla_.ITLA(REG_IcrTiaCurrent, lane, 0))) current = *v * 0.01;
    currents[at] = format("%.1f mA", current);
  }
  view_.showTiaCurrents(currents);
}

void IcrLogic::getPeak() {
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const double volts =
        measurements_.latest("peak_" + std::string(icrLaneNames()[static_cast<std::size_t>(lane)]) + "(V)");
    if (!std::isnan(volts)) view_.showPeak(lane, format("%.3f V", volts));
  }
}

void IcrLogic::updateVOA() {
  if (const auto v = number(itla_.ITLA(REG_IcrVoa, 0, 0))) view_.showVoaReading(format("%.2f V", *v * 0.01));
}

void IcrLogic::initialSetup() {
  setgain_initial();
  setoutpadj_initial();
  setVOA_initial();
  setMGCAGC_initial();
  setTIA_initial();
  setShutdown_initial();
  // Read on boards that hide the row too: the board expects the same set-up sequence.
  setPeaking_initial();
  view_.showBoardLayout(icrBoardLayout(p_));
}

void IcrLogic::setLanes(IcrLaneControl control, int reg, const std::array<std::string, kIcrLanes>& entries) {
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const std::string& text = entries[static_cast<std::size_t>(lane)];
    if (trimmed(text).empty()) {
      view_.markLaneEntry(control, lane, true);
      continue;
    }
    // An entry nobody edited writes nothing: its rounded text need not give back the
    // board's value, and rewriting it would move the board for no one's request.
    if (isReadBack(control, lane, text)) {
      view_.markLaneEntry(control, lane, true);
      continue;
    }
    const std::optional<int> v = icrStepsEntry(text);
    view_.markLaneEntry(control, lane, v.has_value());
    if (!v) continue;
    const std::optional<long> now = number(itla_.ITLA(reg, laneData(lane), 0));
    if (now != *v) itla_.ITLA(reg, laneData(lane) + *v, 1);
  }
  readLanes(control, reg);
}

void IcrLogic::readLanes(IcrLaneControl control, int reg) {
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const std::optional<long> v = number(itla_.ITLA(reg, laneData(lane), 0));
    if (!v) continue;
    const std::string text = icrVoltsText(*v);
    showReadBack(control, lane, text);
    view_.showLaneReading(control, lane, text + " V");
  }
}

void IcrLogic::showReadBack(IcrLaneControl control, int lane, const std::string& text) {
  {
    std::lock_guard lock(readBackMutex_);
    laneReadBack_[controlIndex(control)][static_cast<std::size_t>(lane)] = text;
  }
  view_.showLaneEntry(control, lane, text);
}

bool IcrLogic::isReadBack(IcrLaneControl control, int lane, const std::string& text) const {
  std::lock_guard lock(readBackMutex_);
  return laneReadBack_[controlIndex(control)][static_cast<std::size_t>(lane)] == text;
}

void IcrLogic::setgain(const std::array<std::string, kIcrLanes>& entries) {
  setLanes(IcrLaneControl::Gain, REG_IcrGain, entries);
}

void IcrLogic::setoutpadj(const std::array<std::string, kIcrLanes>& entries) {
  setLanes(IcrLaneControl::OutputAdjust, REG_IcrOutAdj, entries);
}

void IcrLogic::setVOA(const std::string& entry) {
  bool unedited = false;
  {
    std::lock_guard lock(readBackMutex_);
    unedited = voaReadBack_ == entry;
  }
  if (unedited) {
    // As for the lanes: only a value someone typed is written.
    view_.markVoaEntry(true);
    return updateVOA();
  }
  if (trimmed(entry).empty()) return view_.markVoaEntry(true);
  const std::optional<int> hundredths = icrVoaEntry(entry);
  view_.markVoaEntry(hundredths.has_value());
  if (!hundredths) return;
  // Compared as the words the register carries: an entry that would write what the
  // board already holds writes nothing.
  if (number(itla_.ITLA(REG_IcrVoa, 0, 0)) != *hundredths) itla_.ITLA(REG_IcrVoa, *hundredths, 1);
  updateVOA();
}

void IcrLogic::setgain_initial() { readLanes(IcrLaneControl::Gain, REG_IcrGain); }

void IcrLogic::setoutpadj_initial() { readLanes(IcrLaneControl::OutputAdjust, REG_IcrOutAdj); }

void IcrLogic::setVOA_initial() {
  const std::optional<long> v = number(itla_.ITLA(REG_IcrVoa, 0, 0));
  if (!v) return;
  const std::string text = format("%.2f", *v * 0.01);
  {
    std::lock_guard lock(readBackMutex_);
    voaReadBack_ = text;
  }
  view_.showVoaEntry(text);
  view_.showVoaReading(format("%.2f V", *v * 0.01));
}

void IcrLogic::setBox(IcrBox box, bool on) {
  std::lock_guard lock(boxMutex_);
  switch (box) {
    case IcrBox::Tia1:
    case IcrBox::Tia2:
    case IcrBox::Tia3:
    case IcrBox::Tia4:
      boxes_.tia[static_cast<std::size_t>(static_cast<int>(box) - static_cast<int>(IcrBox::Tia1))] = on;
      break;
    case IcrBox::AgcX:
      boxes_.agcX = on;
      break;
    case IcrBox::AgcY:
      boxes_.agcY = on;
      break;
    case IcrBox::ShutdownX:
      boxes_.shutdownX = on;
      break;
    case IcrBox::ShutdownY:
      boxes_.shutdownY = on;
      break;
    case IcrBox::PeakingLow:
      boxes_.peakingLow = on;
      break;
    case IcrBox::PeakingHigh:
      boxes_.peakingHigh = on;
      break;
  }
}

IcrBoxes IcrLogic::boxes() const {
  std::lock_guard lock(boxMutex_);
  return boxes_;
}

std::optional<long> IcrLogic::readBits(int reg) { return number(itla_.ITLA(reg, 0, 0)); }

void IcrLogic::updateTIA() {
  std::lock_guard lock(handler_);
  const IcrBoxes b = boxes();
  int bits = 0;
  for (int lane = 0; lane < kIcrLanes; ++lane)
    if (b.tia[static_cast<std::size_t>(lane)]) bits |= 1 << lane;
  itla_.ITLA(REG_IcrTiaEnable, bits, 1);
}

void IcrLogic::updateMGCAGC() {
  std::lock_guard lock(handler_);
  int target = 0;
  if (class40()) {
    // One box, "AGC", shown: both polarisations follow it.
    IcrBoxes b;
    {
      std::lock_guard boxLock(boxMutex_);
      boxes_.agcX = boxes_.agcY;
      b = boxes_;
    }
    view_.showAgcBoxes(b.agcX, b.agcY);
    target = b.agcY ? 3 : 0;
  } else {
    const IcrBoxes b = boxes();
    target = (b.agcX ? 1 : 0) + (b.agcY ? 2 : 0);
  }
  itla_.ITLA(REG_IcrAgc, target, 1);
  agcVisible();
}

void IcrLogic::updateShutdown() {
  std::lock_guard lock(handler_);
  const IcrBoxes b = boxes();
  itla_.ITLA(REG_IcrShutdown, (b.shutdownX ? 1 : 0) + (b.shutdownY ? 2 : 0), 1);
}

void IcrLogic::updatePeaking() {
  std::lock_guard lock(handler_);
  const IcrBoxes b = boxes();
  itla_.ITLA(REG_IcrPeaking, (b.peakingLow ? 1 : 0) + (b.peakingHigh ? 2 : 0), 1);
}

void IcrLogic::setMGCAGC_initial() {
  std::lock_guard lock(handler_);
  if (const std::optional<long> bits = readBits(REG_IcrAgc)) {
    IcrBoxes b;
    {
      std::lock_guard boxLock(boxMutex_);
      boxes_.agcY = (*bits & 2) != 0;
      // On class 40, X follows the one box shown.
      boxes_.agcX = class40() ? boxes_.agcY : (*bits & 1) != 0;
      b = boxes_;
    }
    view_.showAgcBoxes(b.agcX, b.agcY);
  }
  agcVisible();
}

void IcrLogic::setTIA_initial() {
  std::lock_guard lock(handler_);
  const std::optional<long> bits = readBits(REG_IcrTiaEnable);
  if (!bits) return;
  std::array<bool, kIcrLanes> on{};
  {
    std::lock_guard boxLock(boxMutex_);
    for (int lane = 0; lane < kIcrLanes; ++lane) boxes_.tia[static_cast<std::size_t>(lane)] = (*bits >> lane & 1) != 0;
    on = boxes_.tia;
  }
  view_.showTiaBoxes(on);
}

void IcrLogic::setShutdown_initial() {
  std::lock_guard lock(handler_);
  const std::optional<long> bits = readBits(REG_IcrShutdown);
  if (!bits) return;
  {
    std::lock_guard boxLock(boxMutex_);
    boxes_.shutdownX = (*bits & 1) != 0;
    boxes_.shutdownY = (*bits & 2) != 0;
  }
  view_.showShutdownBoxes((*bits & 1) != 0, (*bits & 2) != 0);
}

void IcrLogic::setPeaking_initial() {
  std::lock_guard lock(handler_);
  const std::optional<long> bits = readBits(REG_IcrPeaking);
  if (!bits) return;
  {
    std::lock_guard boxLock(boxMutex_);
    boxes_.peakingLow = (*bits & 1) != 0;
    boxes_.peakingHigh = (*bits & 2) != 0;
  }
  view_.showPeakingBoxes((*bits & 1) != 0, (*bits & 2) != 0);
}

void IcrLogic::updateMGCAGCvisible() {
  std::lock_guard lock(handler_);
  agcVisible();
}

void IcrLogic::agcVisible() {
  setoutpadj_initial();
  setgain_initial();
  const IcrBoxes b = boxes();
  const IcrAgcLayout layout = icrAgcLayout(b.agcX, b.agcY);
  for (int lane = 0; lane < kIcrLanes; ++lane)
    view_.showLaneReading(
        layout.automatic[static_cast<std::size_t>(lane)] ? IcrLaneControl::Gain : IcrLaneControl::OutputAdjust, lane,
        kFloatingText);
  view_.showAgcLayout(layout);
}

}  // namespace lorvex::session
