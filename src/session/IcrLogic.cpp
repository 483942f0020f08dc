/*
 * Translates between the registers of an ICR board and the texts, check boxes and layouts of its
 * tab. Reads are gathered in an IcrReport that goes to the sink in one piece; in the other
 * direction, entries are parsed to register words and box states are packed into bits. Many
 * methods come in pairs: the overload taking a report only adds to it, while the one without posts
 * a report of its own. handler_ keeps the set-up and the box handlers from interleaving, and is
 * taken before boxMutex_ (box states) or readBackMutex_ (texts last read from the board). Boxes
 * must be stored with setBox before the matching update method writes them.
 */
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

constexpr int kFirstPeakingVersion = 3;
constexpr int kLastTraceWindow = 13;  // first index of the last window of four traces
constexpr long kPdOverflow = 1;
constexpr long kPdTooLittleLight = 256;
// One step of the gain and output adjust fields, 3.3 V / 256, exactly, in nanovolts:
// every step boundary is a whole number of nanovolts, so volts truncated to
// nanovolts give the same floor as the exact value.
constexpr long long kStepNanovolts = 12890625;
constexpr int kNanoDecimals = 9;

// The entered value scaled by 10^decimals on its digits; none for text that is not a
// non-negative number ("-0" is zero, "-0.001" negative).
std::optional<long long> nonNegativeScaled(std::string_view text, int decimals) {
  text = trimmed(text);
  const std::optional<double> value = numtext::parseDecimal(text);
  // The sign is tested on the parsed number because truncation would hide it: "-0.001" scaled to
  // hundredths is 0.
  if (!value || *value < 0) return std::nullopt;
  // Working on the digits avoids binary rounding: 0.29 * 100 as doubles is 28.999999999999996 and
  // would truncate to 28 instead of 29.
  const std::optional<long long> scaled = truncateScaled(text, decimals);
  if (!scaled || *scaled < 0) return std::nullopt;
  return scaled;
}

// The lane's part of the data word; a read sends it alone, a write adds the value to it.
int laneData(int lane) { return lane * ICR_CHANNEL_STEP; }

std::size_t controlIndex(IcrLaneControl control) { return control == IcrLaneControl::Gain ? 0 : 1; }

}  // namespace

// Built once, on the first call. If the channel list is shorter than kIcrTraces, the remaining
// choices stay empty.
const std::array<std::string_view, kIcrTraces>& icrTraceChoices() {
  static const std::array<std::string_view, kIcrTraces> choices = [] {
    std::array<std::string_view, kIcrTraces> out{};
    const auto rows = channels::icr();
    for (std::size_t i = 0; i < out.size() && i < rows.size(); ++i) out[i] = rows[i].trace;
    return out;
  }();
  return choices;
}

// The first number is where the window of four traces begins, the second is the chosen trace.
// Index 5 gives {5, 5}; index 14 gives {13, 14}, because a window starting at 14 would run past
// the last trace.
std::optional<IcrGraphConfig> icrTraceConfig(int index) {
  if (index < 0 || index >= kIcrTraces) return std::nullopt;
  return IcrGraphConfig{index <= kLastTraceWindow ? index : kLastTraceWindow, index};
}

// 128 steps are 128 * 3.3 / 256 = 1.65 V.
double icrStepsToVolts(long v) { return v * 3.3 / 256; }

std::string icrVoltsText(long v) { return format("%.2f", icrStepsToVolts(v)); }

// Rounds down to a whole step: 1.65 V is exactly 128 steps, while 1.64 V is 127.2 and becomes 127.
std::optional<int> icrStepsEntry(std::string_view text) {
  const std::optional<long long> nanovolts = nonNegativeScaled(text, kNanoDecimals);
  if (!nanovolts) return std::nullopt;
  // 256 x volts / 3.3 is volts over one step; its floor, on whole nanovolts.
  const long long v = *nanovolts / kStepNanovolts;
  // Checked while still a long long, so a huge entry is refused rather than wrapped by the cast to
  // int.
  if (v > kIcrMaxSteps) return std::nullopt;
  return static_cast<int>(v);
}

// Digits after the second decimal are dropped before the limit is checked, so "2.509" counts as
// 250 hundredths.
std::optional<int> icrVoaEntry(std::string_view text) {
  const std::optional<long long> hundredths = nonNegativeScaled(text, 2);
  if (!hundredths || *hundredths > kIcrMaxVoa) return std::nullopt;
  return static_cast<int>(*hundredths);
}

// Lanes 0 and 1 belong to X, lanes 2 and 3 to Y. The gain button is needed while at least one pair
// is manual, the output adjust button while at least one is automatic; with only X automatic, m is
// 1 and both show.
IcrAgcLayout icrAgcLayout(bool agcX, bool agcY) {
  IcrAgcLayout layout;
  layout.automatic = {agcX, agcX, agcY, agcY};
  const int m = (agcX ? 1 : 0) + (agcY ? 2 : 0);
  layout.gainSetShown = m != 3;
  layout.outputAdjustSetShown = m != 0;
  return layout;
}

IcrBoardLayout icrBoardLayout(const Parameters& parameters) {
  const std::optional<long long> version = parameters.Get_Parameter(keys::ICRversion).asInt();
  const std::optional<long long> klass = parameters.Get_Parameter(keys::ICRclass).asInt();
  // An unknown class compares unequal to class 40, so the layout is then the one with separate X
  // and Y boxes.
  const bool class40 = klass == channels::kIcrClass40;
  IcrBoardLayout layout;
  if (version) layout.versionText = "Version " + std::to_string(*version);
  if (klass) layout.classText = "Class " + std::to_string(*klass);
  // Only a known version below 3 hides the row; an unknown version shows it.
  layout.peakingShown = !(version && *version < kFirstPeakingVersion);
  for (int ch = 0; ch < kIcrChannels; ++ch)
    layout.photodiodeRowShown[static_cast<std::size_t>(ch)] = channels::onIcrBoard(channels::icrPhotodiode(ch), klass);
  for (int lane = 0; lane < kIcrLanes; ++lane)
    layout.tiaRowShown[static_cast<std::size_t>(lane)] = channels::onIcrBoard(channels::icrTiaCurrent(lane), klass);
  layout.agcXShown = !class40;
  layout.agcYText = class40 ? "AGC" : "AGC Y";
  layout.shutdownYShown = !class40;
  layout.shutdownXText = class40 ? "Output Control" : "Shutdown X";
  return layout;
}

IcrLogic::IcrLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements, Sink sink)
    : itla_(itla), p_(parameters), measurements_(measurements), sink_(std::move(sink)) {}

bool IcrLogic::class40() const { return p_.Get_Parameter(keys::ICRclass).asInt() == channels::kIcrClass40; }

// A report equal to a default one carries nothing, for example after a failed read, and does not
// reach the sink.
void IcrLogic::post(IcrReport r) {
  if (r != IcrReport{}) sink_(std::move(r));
}

void IcrLogic::report(const std::function<void(IcrReport&)>& step) {
  IcrReport r;
  step(r);
  post(std::move(r));
}

// Runs the set-up on the first pass that gets this far, then refreshes the readings on every such
// pass. initialsetup_ is set even if some set-up reads failed, so they are not repeated here.
// Returns false without touching the board while Interupts is off or the tab is disabled.
bool IcrLogic::pass(bool tabEnabled) {
  if (!p_.Get_Parameter(keys::Interupts).isTrue() || !tabEnabled) return false;
  IcrReport r;
  // The set-up's read-backs reach the tab before the report of a box clicked meanwhile.
  std::unique_lock setUp(handler_, std::defer_lock);
  if (!initialsetup_) {
    // Held until the function returns, and so also across post().
    setUp.lock();
    initialSetup(r);
    initialsetup_ = true;
  }
  getPDreadings(r);
  getTIAcurrent(r);
  getPeak(r);
  updateVOA(r);
  post(std::move(r));
  return true;
}

void IcrLogic::getPDreadings() {
  report([this](IcrReport& r) { getPDreadings(r); });
}

void IcrLogic::getTIAcurrent() {
  report([this](IcrReport& r) { getTIAcurrent(r); });
}

void IcrLogic::getPeak() {
  report([this](IcrReport& r) { getPeak(r); });
}

void IcrLogic::updateVOA() {
  report([this](IcrReport& r) { updateVOA(r); });
}

// Every row is filled afresh, so a comment from an earlier pass does not linger. A channel the
// board lacks, or one whose read gave no number, shows "0.000 mA" without a comment, as an empty
// range matches neither code.
void IcrLogic::getPDreadings(IcrReport& r) {
  const std::optional<long long> klass = p_.Get_Parameter(keys::ICRclass).asInt();
  std::array<IcrPhotodiode, kIcrChannels> rows;
  for (int ch = 0; ch < kIcrChannels; ++ch) {
    const channels::Channel& pd = channels::icrPhotodiode(ch);
    const auto at = static_cast<std::size_t>(ch);
    double current = 0;
    std::optional<long> range;
    if (channels::onIcrBoard(pd, klass)) {
      // A current that is no number says nothing of the channel: its range is not asked.
      if (const auto raw = number(itla_.ITLA(pd.reading.reg, pd.reading.data, 0))) {
        current = *raw * pd.reading.modifier;
        range = number(itla_.ITLA(REG_IcrPdRange, pd.reading.data, 0));
      }
    }
    rows[at].reading = format("%.3f mA", current);
    if (range == kPdOverflow) rows[at].comment = kPdOverflowText;
    if (range == kPdTooLittleLight) rows[at].comment = kNotEnoughLightText;
  }
  r.photodiodes = rows;
}

// As with the photodiodes, a lane that is not on the board or did not answer shows "0.0 mA".
void IcrLogic::getTIAcurrent(IcrReport& r) {
  const std::optional<long long> klass = p_.Get_Parameter(keys::ICRclass).asInt();
  std::array<std::string, kIcrLanes> currents;
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const channels::Channel& tia = channels::icrTiaCurrent(lane);
    double current = 0;
    if (channels::onIcrBoard(tia, klass))
      if (const auto raw = number(itla_.ITLA(tia.reading.reg, tia.reading.data, 0)))
        current = *raw * tia.reading.modifier;
    currents[static_cast<std::size_t>(lane)] = format("%.1f mA", current);
  }
  r.tiaCurrents = currents;
}

// Uses the values the measurement polling already holds, so it costs no register request. NaN
// leaves the lane out of the report, which differs from the empty text for a lane not asked yet.
void IcrLogic::getPeak(IcrReport& r) {
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const std::optional<double> volts = measurements_.reading(channels::icrPeak(lane).name);
    if (!volts) r.peaks[static_cast<std::size_t>(lane)] = "";  // nothing asked yet
    else if (!std::isnan(*volts)) r.peaks[static_cast<std::size_t>(lane)] = format("%.3f V", *volts);
  }
}

void IcrLogic::updateVOA(IcrReport& r) {
  // The register counts hundredths of a volt: 250 becomes "2.50 V". Only the reading is refreshed
  // here, not the entry field.
  if (const auto v = number(itla_.ITLA(REG_IcrVoa, 0, 0))) r.voaReading = format("%.2f V", *v * 0.01);
}

void IcrLogic::initialSetup() {
  std::lock_guard lock(handler_);
  report([this](IcrReport& r) { initialSetup(r); });
}

// The caller holds handler_. The lanes are read before the AGC step because that step replaces
// some of their readings with kFloatingText; reading them afterwards would put the voltages back.
void IcrLogic::initialSetup(IcrReport& r) {
  readLanes(r, IcrLaneControl::Gain, REG_IcrGain);
  readLanes(r, IcrLaneControl::OutputAdjust, REG_IcrOutAdj);
  setVOA_initial(r);
  setMGCAGC_initial(r);
  setTIA_initial(r);
  setShutdown_initial(r);
  // Read on boards that hide the row too: the board expects the same set-up sequence.
  setPeaking_initial(r);
  r.boardLayout = icrBoardLayout(p_);
}

// Handles each lane on its own, so one bad entry does not hold back the others. A blank or
// unedited entry is valid and writes nothing; an unparsable one is marked invalid and skipped.
void IcrLogic::setLanes(IcrReport& r, IcrLaneControl control, int reg,
                        const std::array<std::string, kIcrLanes>& entries) {
  IcrLaneRowsReport& rows = r.lanes(control);
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const auto at = static_cast<std::size_t>(lane);
    const std::string& text = entries[at];
    if (trimmed(text).empty()) {
      rows.valid[at] = true;
      continue;
    }
    // An entry nobody edited writes nothing: its rounded text need not give back the
    // board's value, and rewriting it would move the board for no one's request.
    if (isReadBack(control, lane, text)) {
      // Rewriting could indeed shift a lane: 77 steps are 0.9926 V and show as "0.99", but 0.99 V
      // parses to 76 steps.
      rows.valid[at] = true;
      continue;
    }
    const std::optional<int> v = icrStepsEntry(text);
    rows.valid[at] = v.has_value();
    if (!v) continue;
    const std::optional<long> now = number(itla_.ITLA(reg, laneData(lane), 0));
    // An empty read-back also differs from the value, so the write goes ahead when the current
    // setting could not be read.
    if (now != *v) itla_.ITLA(reg, laneData(lane) + *v, 1);
  }
  // All lanes are read again, so the fields show what the board holds: a typed "1.00" is stored as
  // 77 steps and comes back as "0.99".
  readLanes(r, control, reg);
}

void IcrLogic::readLanes(IcrReport& r, IcrLaneControl control, int reg) {
  IcrLaneRowsReport& rows = r.lanes(control);
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const std::optional<long> v = number(itla_.ITLA(reg, laneData(lane), 0));
    // A lane that did not answer keeps its previous read-back text and adds nothing to the report.
    if (!v) continue;
    const std::string text = icrVoltsText(*v);
    // Remembered before the report is posted, so the text is already known when the tab hands it
    // back unedited.
    keepReadBack(control, lane, text);
    rows.entry[static_cast<std::size_t>(lane)] = text;
    rows.reading[static_cast<std::size_t>(lane)] = text + " V";
  }
}

void IcrLogic::keepReadBack(IcrLaneControl control, int lane, const std::string& text) {
  std::lock_guard lock(readBackMutex_);
  laneReadBack_[controlIndex(control)][static_cast<std::size_t>(lane)] = text;
}

// An exact text comparison; an entry that differs in a single character counts as edited.
bool IcrLogic::isReadBack(IcrLaneControl control, int lane, const std::string& text) const {
  std::lock_guard lock(readBackMutex_);
  return laneReadBack_[controlIndex(control)][static_cast<std::size_t>(lane)] == text;
}

void IcrLogic::setgain(const std::array<std::string, kIcrLanes>& entries) {
  IcrReport r;
  setLanes(r, IcrLaneControl::Gain, REG_IcrGain, entries);
  post(std::move(r));
}

void IcrLogic::setoutpadj(const std::array<std::string, kIcrLanes>& entries) {
  IcrReport r;
  setLanes(r, IcrLaneControl::OutputAdjust, REG_IcrOutAdj, entries);
  post(std::move(r));
}

void IcrLogic::setVOA(const std::string& entry) {
  IcrReport r;
  bool unedited = false;
  {
    std::lock_guard lock(readBackMutex_);
    unedited = voaReadBack_ == entry;
  }
  if (unedited) {
    // As for the lanes: only a value someone typed is written.
    r.voaValid = true;
    updateVOA(r);
  } else if (trimmed(entry).empty()) {
    r.voaValid = true;
  } else {
    const std::optional<int> hundredths = icrVoaEntry(entry);
    // An entry that does not parse or exceeds the limit is only marked invalid; the register is
    // neither read nor written.
    r.voaValid = hundredths.has_value();
    if (hundredths) {
      // Compared as the words the register carries: an entry that would write what the
      // board already holds writes nothing.
      if (number(itla_.ITLA(REG_IcrVoa, 0, 0)) != *hundredths) itla_.ITLA(REG_IcrVoa, *hundredths, 1);
      updateVOA(r);
    }
  }
  post(std::move(r));
}

void IcrLogic::setgain_initial() {
  report([this](IcrReport& r) { readLanes(r, IcrLaneControl::Gain, REG_IcrGain); });
}

void IcrLogic::setoutpadj_initial() {
  report([this](IcrReport& r) { readLanes(r, IcrLaneControl::OutputAdjust, REG_IcrOutAdj); });
}

void IcrLogic::setVOA_initial() {
  report([this](IcrReport& r) { setVOA_initial(r); });
}

void IcrLogic::setVOA_initial(IcrReport& r) {
  const std::optional<long> v = number(itla_.ITLA(REG_IcrVoa, 0, 0));
  if (!v) return;
  // Two decimals lose nothing here, unlike for the lanes: 250 becomes "2.50", which parses back to
  // 250.
  const std::string text = format("%.2f", *v * 0.01);
  {
    std::lock_guard lock(readBackMutex_);
    voaReadBack_ = text;
  }
  r.voaEntry = text;
  r.voaReading = format("%.2f V", *v * 0.01);
}

// Only stores the state; the board changes when the matching update method runs.
void IcrLogic::setBox(IcrBox box, bool on) {
  std::lock_guard lock(boxMutex_);
  switch (box) {
    case IcrBox::Tia1:
    case IcrBox::Tia2:
    case IcrBox::Tia3:
    case IcrBox::Tia4:
      // The index is the distance from Tia1, so Tia1 to Tia4 must stay consecutive in the enum.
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

// Returns a copy, so callers work on one consistent state and do not hold boxMutex_ during a
// register request.
IcrBoxes IcrLogic::boxes() const {
  std::lock_guard lock(boxMutex_);
  return boxes_;
}

// Gives no value when the reply is not a number; the set-up methods then leave the box states as
// they are.
std::optional<long> IcrLogic::readBits(int reg) { return number(itla_.ITLA(reg, 0, 0)); }

void IcrLogic::updateTIA() {
  std::lock_guard lock(handler_);
  // Read after handler_ is taken: if two clicks queue up, the later handler writes the newest
  // states.
  const IcrBoxes b = boxes();
  int bits = 0;
  // Lane n is bit n: with the first and third boxes on, the word is 1 + 4 = 5.
  for (int lane = 0; lane < kIcrLanes; ++lane)
    if (b.tia[static_cast<std::size_t>(lane)]) bits |= 1 << lane;
  itla_.ITLA(REG_IcrTiaEnable, bits, 1);
}

// The mode is written before agcVisible reads the lanes back, so that the new readings and layout
// belong to the new mode. Bit 0 is X and bit 1 is Y; class 40 writes 3 or 0, since both follow one
// box.
void IcrLogic::updateMGCAGC() {
  std::lock_guard lock(handler_);
  IcrReport r;
  int target = 0;
  if (class40()) {
    // One box, "AGC", shown: both polarisations follow it.
    IcrBoxes b;
    {
      std::lock_guard boxLock(boxMutex_);
      // Copied within the same lock as the snapshot, so no other reader sees X and Y disagree
      // between the two steps.
      boxes_.agcX = boxes_.agcY;
      b = boxes_;
    }
    r.agcBoxes = {b.agcX, b.agcY};
    target = b.agcY ? 3 : 0;
  } else {
    const IcrBoxes b = boxes();
    target = (b.agcX ? 1 : 0) + (b.agcY ? 2 : 0);
  }
  itla_.ITLA(REG_IcrAgc, target, 1);
  agcVisible(r);
  post(std::move(r));
}

// X is bit 0 and Y is bit 1, so both boxes on write 3; setShutdown_initial unpacks the same bits.
void IcrLogic::updateShutdown() {
  std::lock_guard lock(handler_);
  const IcrBoxes b = boxes();
  itla_.ITLA(REG_IcrShutdown, (b.shutdownX ? 1 : 0) + (b.shutdownY ? 2 : 0), 1);
}

// Low is bit 0 and high is bit 1, matching setPeaking_initial.
void IcrLogic::updatePeaking() {
  std::lock_guard lock(handler_);
  const IcrBoxes b = boxes();
  itla_.ITLA(REG_IcrPeaking, (b.peakingLow ? 1 : 0) + (b.peakingHigh ? 2 : 0), 1);
}

void IcrLogic::setMGCAGC_initial() {
  std::lock_guard lock(handler_);
  report([this](IcrReport& r) { setMGCAGC_initial(r); });
}

// Takes the boxes from the register without writing to it: a value of 2 means X manual and Y
// automatic, except on class 40, where both become automatic.
void IcrLogic::setMGCAGC_initial(IcrReport& r) {
  if (const std::optional<long> bits = readBits(REG_IcrAgc)) {
    IcrBoxes b;
    {
      std::lock_guard boxLock(boxMutex_);
      boxes_.agcY = (*bits & 2) != 0;
      // On class 40, X follows the one box shown.
      boxes_.agcX = class40() ? boxes_.agcY : (*bits & 1) != 0;
      b = boxes_;
    }
    r.agcBoxes = {b.agcX, b.agcY};
  }
  // Runs even when the register gave no number; the layout then comes from the box states already
  // held.
  agcVisible(r);
}

void IcrLogic::setTIA_initial() {
  std::lock_guard lock(handler_);
  report([this](IcrReport& r) { setTIA_initial(r); });
}

void IcrLogic::setTIA_initial(IcrReport& r) {
  const std::optional<long> bits = readBits(REG_IcrTiaEnable);
  if (!bits) return;
  std::array<bool, kIcrLanes> on{};
  {
    std::lock_guard boxLock(boxMutex_);
    // The shift binds tighter than the &, so this tests bit number lane.
    for (int lane = 0; lane < kIcrLanes; ++lane) boxes_.tia[static_cast<std::size_t>(lane)] = (*bits >> lane & 1) != 0;
    on = boxes_.tia;
  }
  r.tiaBoxes = on;
}

void IcrLogic::setShutdown_initial() {
  std::lock_guard lock(handler_);
  report([this](IcrReport& r) { setShutdown_initial(r); });
}

void IcrLogic::setShutdown_initial(IcrReport& r) {
  // The set-up reads the register first and takes boxMutex_ only to store the result, so setBox
  // does not wait for the link.
  const std::optional<long> bits = readBits(REG_IcrShutdown);
  if (!bits) return;
  {
    std::lock_guard boxLock(boxMutex_);
    boxes_.shutdownX = (*bits & 1) != 0;
    boxes_.shutdownY = (*bits & 2) != 0;
  }
  // Built from the bits just read rather than from boxes_, so a click stored in the meantime does
  // not alter what is reported as read back.
  r.shutdownBoxes = {(*bits & 1) != 0, (*bits & 2) != 0};
}

void IcrLogic::setPeaking_initial() {
  std::lock_guard lock(handler_);
  report([this](IcrReport& r) { setPeaking_initial(r); });
}

void IcrLogic::setPeaking_initial(IcrReport& r) {
  const std::optional<long> bits = readBits(REG_IcrPeaking);
  if (!bits) return;
  {
    std::lock_guard boxLock(boxMutex_);
    boxes_.peakingLow = (*bits & 1) != 0;
    boxes_.peakingHigh = (*bits & 2) != 0;
  }
  r.peakingBoxes = {(*bits & 1) != 0, (*bits & 2) != 0};
}

// Refreshes the lanes and layout from the stored boxes without writing the AGC register.
void IcrLogic::updateMGCAGCvisible() {
  std::lock_guard lock(handler_);
  report([this](IcrReport& r) { agcVisible(r); });
}

// Expects handler_ to be held by the caller. Both controls are read first, then one reading per
// lane is replaced, so this order must stay. With X automatic and Y manual, lanes 0 and 1 show the
// floating text for gain, and lanes 2 and 3 show it for output adjust; the entry fields keep their
// volts.
void IcrLogic::agcVisible(IcrReport& r) {
  readLanes(r, IcrLaneControl::OutputAdjust, REG_IcrOutAdj);
  readLanes(r, IcrLaneControl::Gain, REG_IcrGain);
  const IcrBoxes b = boxes();
  const IcrAgcLayout layout = icrAgcLayout(b.agcX, b.agcY);
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const auto at = static_cast<std::size_t>(lane);
    r.lanes(layout.automatic[at] ? IcrLaneControl::Gain : IcrLaneControl::OutputAdjust).reading[at] = kFloatingText;
  }
  r.agcLayout = layout;
}

}  // namespace lorvex::session
