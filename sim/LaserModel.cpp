/*
 * Simulates a tunable laser on top of the register table: which registers exist depends on the
 * family, and hooks give them behaviour. For a write, allowWrite judges the value, command handles
 * the rate and firmware registers, written starts timed work and changed recomputes dependent
 * registers. Reads go through readValue and readSelected, which add drift without touching what is
 * stored. Nothing here runs in the background: calibration, pending times and downloads move on
 * only through the `now` passed in. The public setters and getters take the table lock, while the
 * hooks use the same fields without locking and so rely on their caller holding it.
 */
#include "LaserModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "Drift.h"

namespace sim {

using namespace laser;

namespace {

constexpr unsigned kWritable = RegisterDevice::kWritable, kSlow = RegisterDevice::kSlow,
                   kSigned = RegisterDevice::kSigned, kSelected = RegisterDevice::kSelected;

RegisterDevice::Register value(int v, unsigned flags = 0) { return RegisterDevice::makeValue(v, flags); }

// Detail values (0xFD) per selector: raw numbers in a plausible range, apart
// enough that drift never makes two equal.
struct Detail {
  std::uint16_t selector;
  int value;
};
// Some selectors, such as 0x3001, are in both tables with different values, so readSelected must
// choose the table by family before it searches.
constexpr Detail kDetailsLxtr700[] = {
    {0x2100, 1520}, {0x2101, 1485}, {0x2002, 2710}, {0x3001, 3480}, {0x3002, 2530}, {0x3004, 4120}, {0x5000, 330},
};
constexpr Detail kDetailsOther[] = {
    {0x2800, 1510}, {0x2801, 1470}, {0x2003, 2650}, {0x3000, 3500}, {0x3001, 3465}, {0x3002, 2515}, {0x5000, 320},
};

bool hasSweep(Family f) { return f == Family::Lxtr700 || f == Family::Itla; }

// A period long enough that a graph polled once a second draws the wave.
constexpr double kSweepPeriodSeconds = 20.0;

}  // namespace

std::vector<double> spreadChannels(int count) {
  std::vector<double> thz;
  for (int i = 0; i < count; ++i) {
    const double f = count == 1 ? kJumpLow : kJumpLow + (kJumpHigh - kJumpLow) * i / (count - 1);
    thz.push_back(std::round(f * 10000.0) / 10000.0);
  }
  return thz;
}

namespace {}  // namespace

// Also used by the ICR board, so nothing laser-specific belongs here. The refused register is
// checked before the first define, so a bad configuration throws with the table untouched. An
// empty refuseOif compares unequal to every number, and the whole OIF block is then defined.
void defineCommonRegisters(RegisterDevice& d, const LaserConfig& cfg) {
  if (cfg.refuseOif && (*cfg.refuseOif < kOifFirst || *cfg.refuseOif > kOifLast))
    throw std::out_of_range("refused OIF register must be 101..107, not " + std::to_string(*cfg.refuseOif));
  d.define(kManufacturer, RegisterDevice::makeText(cfg.manufacturer));
  d.define(kModel, RegisterDevice::makeText(cfg.model));
  d.define(kSerial, RegisterDevice::makeText(cfg.serial));
  d.define(kRelease, RegisterDevice::makeText(cfg.release));
  d.define(kGencfg, value(0, kWritable));
  d.define(kIocap, value(0, kWritable));
  d.define(kDlConfig, value(0, kWritable));
  d.define(kDlStatus, value(0));

  d.define(kChannel, value(1, kWritable | kSlow));
  d.define(kGrid, value(500, kWritable | kSigned));  // 50 GHz in 0.1 GHz units
  d.define(kFcf1, value(193, kWritable | kSlow));
  d.define(kFcf2, value(1000, kWritable | kSlow));
  d.define(kPowerSetpoint, value(1350, kWritable | kSlow | kSigned));
  d.define(kFineTune, value(-500, kWritable | kSigned));  // MHz
  // The OIF 1.3 block; the console only checks that each one answers.
  for (int r = kOifFirst; r <= kOifLast; ++r)
    if (r != cfg.refuseOif) d.define(r, value(0));

  d.setBusyTime(cfg.busyTime);
  d.setFrameGap(cfg.frameGap);
  d.setNopFlags(cfg.nopFlags);
}

// Each frequency limit is split into THz and 0.1 GHz parts: 191 and 5000 mean 191.5 THz, 196 and
// 2500 mean 196.25 THz. allowWrite reads the two power limits from these registers at each
// set-point write, so changing them moves the accepted range.
void defineRanges(RegisterDevice& d) {
  d.define(kPowerMin, value(700, kSigned));
  d.define(kPowerMax, value(1800, kSigned));
  d.define(kLowFreq1, value(191));
  d.define(kLowFreq2, value(5000));
  d.define(kHighFreq1, value(196));
  d.define(kHighFreq2, value(2500));
  d.define(kFineTuneRange, value(6000));  // MHz
}

LaserModel::LaserModel(const LaserConfig& cfg)
    : family_(cfg.family),
      powerWobble_(cfg.powerWobble),
      tempWobble_(cfg.tempWobble),
      sweepLimit_(cfg.sweepLimit),
      refuseSweepSpeed_(cfg.refuseSweepSpeed),
      download_(DownloadTiming{cfg.earCpEvery, cfg.earCpTime, cfg.initCheckTime}, cfg.downloadFault) {
  // What the common set-points drive first: defining those recomputes these.
  define(kLf1, value(0));
  define(kLf2, value(0));
  define(kOutputPower, value(1350, kSigned));
  defineCommonRegisters(*this, cfg);
  defineRanges(*this);

  define(kResEna, value(0, kWritable | kSlow));  // lasers power up off
  define(kTemperature, value(3500, kSigned));
  define(kMode, value(0, kWritable));
  setWords(kCurrents, {250, 1500});       // TEC 25.0 mA, gain 150.0 mA
  setWords(kTemperatures, {3500, 2500});  // laser 35.00 C, ambient 25.00 C
  // The stored 0 is not what a read returns: readSelected looks the answer up by the read's data.
  define(kDetail, value(0, kSelected));

  if (hasSweep(family_)) {
    define(kSilkMeasurement, value(0));
    define(kAnalogOut, value(0, kWritable));
    // The console writes the amplitude and speed it read back after its probe:
    // the amplitude at power-up lies within the limit.
    define(kSweepAmplitude, value(std::max(0, std::min(10, sweepLimit_)), kWritable));
    define(kSweepOn, value(0, kWritable));
    define(kSweepOffset, value(0, kWritable | kSigned));
    define(kSweepSpeed, value(500, kWritable));
  }
  define(kStatusF, value(0));
  define(kStatusW, value(0));
  define(kEar, value(0, kWritable));
  pendingTime_ = cfg.pendingTime;
  settleTime_ = cfg.settleTime;
  refuseEnable_ = cfg.refuseEnable;
  // At least 1 ms, because channelsDone divides by it.
  calibratePace_ = std::max(cfg.calibratePace, std::chrono::milliseconds(1));
  if (family_ == Family::Lxtr700) {
    // The data of a read picks the byte; writes select, jump and calibrate (allowWrite).
    define(kJump, value(0, kWritable | kSelected));
    define(kJumpCalibrate, value(0, kWritable));
    table_ = spreadChannels(std::max(0, cfg.jumpTable));
  }
}

// Takes effect at the next enable; a pending time already running keeps its deadline.
void LaserModel::setPendingTime(std::chrono::milliseconds t) {
  auto lock = lockTable();
  pendingTime_ = t;
}

void LaserModel::setSettleTime(std::chrono::milliseconds t) {
  auto lock = lockTable();
  settleTime_ = t;
}

// Affects later enable writes only; a laser that is already on stays on.
void LaserModel::setRefuseEnable(bool refuse) {
  auto lock = lockTable();
  refuseEnable_ = refuse;
}

// Progress is computed from the start time, so a new pace also rescales a running calibration:
// after 1000 ms, going from 100 to 200 ms per channel turns 10 channels done into 5.
void LaserModel::setCalibratePace(std::chrono::milliseconds t) {
  auto lock = lockTable();
  calibratePace_ = std::max(t, std::chrono::milliseconds(1));
}

// Ends a running calibration too, since advance would otherwise replace this table when it
// completed. The selection returns to the first entry.
void LaserModel::setJumpTable(std::vector<double> thz) {
  auto lock = lockTable();
  table_ = std::move(thz);
  calibrateStart_.reset();
  selected_ = 0;
}

std::vector<double> LaserModel::jumpTable() const {
  auto lock = lockTable();
  return table_;
}

void LaserModel::setDownloadFault(DownloadFault fault) {
  auto lock = lockTable();
  download_.setFault(fault);
}

// setTiming replaces all the timings at once, so the current ones are copied and one field is
// changed. Negative values become 0, which means never.
void LaserModel::setEarCpEvery(int every) {
  auto lock = lockTable();
  DownloadTiming t = download_.timing();
  t.earCpEvery = std::max(every, 0);
  download_.setTiming(t);
}

void LaserModel::setEarCpTime(std::chrono::milliseconds time) {
  auto lock = lockTable();
  DownloadTiming t = download_.timing();
  t.earCpTime = time;
  download_.setTiming(t);
}

void LaserModel::setInitCheckTime(std::chrono::milliseconds time) {
  auto lock = lockTable();
  DownloadTiming t = download_.timing();
  t.initCheckTime = time;
  download_.setTiming(t);
}

DownloadState LaserModel::downloadState() const {
  auto lock = lockTable();
  return download_.state();
}

std::size_t LaserModel::receivedWordCount() const {
  auto lock = lockTable();
  return download_.received().size();
}

// Returns a copy, made while the lock is still held; a reference would let the caller read the
// words while a download appends to them.
std::vector<std::uint16_t> LaserModel::receivedWords() const {
  auto lock = lockTable();
  return download_.received();
}

int LaserModel::firmwareRuns() const {
  auto lock = lockTable();
  return download_.runs();
}

std::vector<std::uint16_t> LaserModel::lastImage() const {
  auto lock = lockTable();
  return download_.lastImage();
}

int LaserModel::baud() const {
  auto lock = lockTable();
  return baud_;
}

// Puts the index of the current rate in bits 7-4 and the fastest rate's code below it: index 3
// gives 0x30 | kFastestRateCode. A rate missing from the table reads as kNoRateCode.
std::uint16_t LaserModel::iocap() const {
  int code = kNoRateCode;
  for (int c = 0; c < static_cast<int>(std::size(kRateCodes)); ++c)
    if (kRateCodes[c] == baud_) code = c;
  return static_cast<std::uint16_t>(code << 4 | kFastestRateCode);
}

// Keeps baud_ and the register in step. It takes no lock, as switchRate calls it from within a
// register write.
void LaserModel::rateChanged(int baud) {
  baud_ = baud;
  reg(kIocap).value = iocap();
}

// Only bits 7-4 count: 0x0135 asks for code 3. A code past the table answers XE before anything
// has changed.
LaserModel::Outcome LaserModel::switchRate(std::uint16_t v) {
  // Bits 3-0 and 15-8 describe the laser and are not the host's to change.
  const auto code = static_cast<std::size_t>(v >> 4 & 0xF);
  if (code >= std::size(kRateCodes)) return Outcome{kStatusXE};
  Outcome o;
  // Compared before rateChanged overwrites baud_. Asking for the current rate leaves newBaud at 0,
  // so no switch is announced.
  if (kRateCodes[code] != baud_) o.newBaud = kRateCodes[code];
  // At once, so a caller without a server (a chassis slot, a test) sees the switch too;
  // the server's own report of the new rate then changes nothing.
  rateChanged(kRateCodes[code]);
  return o;
}

// Takes over the registers whose writes have their own reply status; nullopt means the register is
// not handled here.
std::optional<LaserModel::Outcome> LaserModel::command(int r, std::uint16_t v, TimePoint now) {
  FirmwareDownload::Reply d;
  switch (r) {
    case kIocap:
      return switchRate(v);
    case kDlConfig:
      d = download_.dlConfig(v, now);
      // Anything but XE counts as accepted, so a value answered with CP is stored as well.
      if (d.status != kStatusXE) reg(kDlConfig).value = v;
      break;
    case kEar:
      d = download_.ear(v, now);
      if (d.status != kStatusXE) reg(kEar).value = v;
      break;
    default:
      return std::nullopt;
  }
  return Outcome{d.status, d.holdUntil, 0, d.unanswered};
}

// Counts whole channels only: 350 ms at 100 ms per channel gives 3. The result is capped at the
// total, since time may run far past the end before the next call, and is 0 when no calibration
// runs.
int LaserModel::channelsDone(TimePoint now) const {
  if (!calibrateStart_ || now < *calibrateStart_) return 0;
  const auto done = (now - *calibrateStart_) / calibratePace_;
  return static_cast<int>(std::min<long long>(done, calibrateTotal_));
}

// The full table appears only here, once the last channel is done. Until then calibrateStart_
// stays set, and allowWrite keeps refusing the jump and the enable.
void LaserModel::advance(TimePoint now) {
  if (calibrateStart_ && channelsDone(now) >= calibrateTotal_) {
    table_ = spreadChannels(calibrateTotal_);
    calibrateStart_.reset();
  }
  if (pendingUntil_ && now >= *pendingUntil_) pendingUntil_.reset();
  if (settleUntil_ && now >= *settleUntil_) settleUntil_.reset();
  download_.advance(now);
}

// Compares the deadlines with `now` itself, so an expired one raises no flag even if advance has
// not cleared it yet.
std::uint16_t LaserModel::pendingFlags(TimePoint now) {
  return (pendingUntil_ && now < *pendingUntil_ ? kEnablePending : 0) |
         (settleUntil_ && now < *settleUntil_ ? kSettlePending : 0) | download_.pendingFlags(now);
}

// Gives byte k (0..7) of the selected entry as two floats, high byte first: the offset from
// kJumpBase, then 1.0. For 191.5 THz that is 1.5, so 3F C0 00 00, followed by 3F 80 00 00. A
// selection past the table gives eight zeros, which marks the end.
int LaserModel::entryByte(int k) const {
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= table_.size()) return 0;
  // The second number marks a real entry, so one at exactly 190 THz is not the end.
  const float number = k < 4 ? static_cast<float>(table_[static_cast<std::size_t>(selected_)] - kJumpBase) : 1.0f;
  const auto bits = std::bit_cast<std::uint32_t>(number);
  return static_cast<int>(bits >> (8 * (3 - k % 4)) & 0xFF);
}

// Starts what a stored write sets going. A new frequency or power restarts the settle time from
// `now`; a settle time of 0 raises no flag.
void LaserModel::written(int r, std::uint16_t v, TimePoint now) {
  const bool set = r == kChannel || r == kPowerSetpoint || r == kFcf1 || r == kFcf2 || r == kFineTune ||
                   (r == kJump && v == kJumpGo);
  if (set && settleTime_.count() > 0) settleUntil_ = now + settleTime_;
  switch (r) {
    case kResEna:
      if (v & kLaserOn) {
        if (pendingTime_.count() > 0) pendingUntil_ = now + pendingTime_;
      } else {
        pendingUntil_.reset();
      }
      break;
    case kJump:
      if ((v & 0xC000) == kJumpSelect) {
        // The low 14 bits are the index. It may lie past the table, so a host can step through the
        // entries until it reads zeros.
        selected_ = v - kJumpSelect;
      } else if (v == kJumpGo) {
        // Relies on allowWrite having refused a jump whose selection is outside the table.
        // Rounding matters because the product may fall just below the whole number; 193.1234 THz
        // becomes 193 and 1234.
        const long f = std::lround(table_[static_cast<std::size_t>(selected_)] * 10000.0);
        reg(kLf1).value = static_cast<std::uint16_t>(f / 10000);
        reg(kLf2).value = static_cast<std::uint16_t>(f % 10000);
      }
      break;
    case kJumpCalibrate:
      if (v == 0) {
        // Stopped: the channels calibrated so far make the table.
        if (calibrateStart_) {
          // Built for the full count and then cut, because the spacing depends on the total:
          // stopping after 20 of 80 keeps the first 20 of the 80 frequencies instead of spreading
          // 20 over the band. channelsDone needs calibrateStart_, so the reset comes after.
          table_ = spreadChannels(calibrateTotal_);
          table_.resize(static_cast<std::size_t>(channelsDone(now)));
        }
        calibrateStart_.reset();
      } else {
        // A nonzero value is the number of channels to calibrate. The old table goes at once, so
        // entries read as zeros until the calibration ends or is stopped.
        calibrateTotal_ = v;
        calibrateStart_ = now;
        table_.clear();
      }
      break;
    default:
      break;
  }
}

int LaserModel::drift(int amplitude, double periodSeconds, TimePoint now) const {
  return sim::drift(amplitude, periodSeconds, std::chrono::duration<double>(now - origin_).count());
}

int LaserModel::readValue(int r, std::uint16_t stored, TimePoint now) {
  // Signed registers are stored as 16 raw bits, so 0xFF38 becomes -200 here; the default case
  // returns the bits unconverted.
  const int v = static_cast<std::int16_t>(stored);
  switch (r) {
    case kSweepOffset: {
      if (reg(kSweepOn).value == 0) return v;
      const double seconds = std::chrono::duration<double>(now - origin_).count();
      // Ten offset units per amplitude unit: an amplitude of 10 reads 100 at 5 s, 0 at 10 s and
      // -100 at 15 s. With the sweep off, the stored offset is returned instead.
      const double amplitude = 10.0 * reg(kSweepAmplitude).value;
      return static_cast<int>(std::lround(amplitude * std::sin(2 * std::numbers::pi * seconds / kSweepPeriodSeconds)));
    }
    case kJumpCalibrate:
      // Reports the index of the channel in progress. The cap at total - 1 covers the moment when
      // the last channel is done but advance has not yet ended the calibration.
      return calibrateStart_ ? kCalibrating | std::min(channelsDone(now), calibrateTotal_ - 1) : 0;
    case kDlStatus:
      return download_.dlStatus();
    case kOutputPower:
      return v + drift(powerWobble_, 13.0, now);
    case kTemperature:
      return v + drift(tempWobble_, 29.0, now);
    default:
      return stored;
  }
}

// The read's data selects the answer: a byte of the jump entry, or a detail value by exact match.
// Data that matches nothing gives nullopt.
std::optional<int> LaserModel::readSelected(int r, std::uint16_t data, TimePoint now) {
  if (r == kJump) {
    if (data < kJumpByte || data > kJumpByte + 7) return std::nullopt;
    return entryByte(data - kJumpByte);
  }
  if (r != kDetail) return std::nullopt;
  const auto& details = family_ == Family::Lxtr700 ? kDetailsLxtr700 : kDetailsOther;
  for (const Detail& d : details)
    if (d.selector == data) return d.value + drift(tempWobble_, 23.0, now);
  return std::nullopt;
}

bool LaserModel::allowWrite(int r, std::uint16_t v) {
  switch (r) {
    case kPowerSetpoint: {
      // Set-point and limits are all compared as signed values, so negative powers order
      // correctly.
      const int p = static_cast<std::int16_t>(v);
      return p >= static_cast<std::int16_t>(reg(kPowerMin).value) &&
             p <= static_cast<std::int16_t>(reg(kPowerMax).value);
    }
    case kSweepAmplitude:
      // A limit of kSweepAnyAmplitude or more switches the check off.
      return sweepLimit_ >= kSweepAnyAmplitude || v <= sweepLimit_;
    case kSweepSpeed:
      return !refuseSweepSpeed_;
    case kResEna:
      // Nor while calibrating: the calibration needs the output off.
      return !(v & kLaserOn) || (!refuseEnable_ && !calibrateStart_);
    case kJump:
      if ((v & 0xC000) == kJumpSelect) return true;
      return v == kJumpGo && !calibrateStart_ && selected_ >= 0 && static_cast<std::size_t>(selected_) < table_.size();
    case kJumpCalibrate:
      // Stopping is accepted at any time, but starting needs the output off. Together with the
      // kResEna case this keeps calibration and laser output from overlapping.
      return v == 0 || (reg(kResEna).value & kLaserOn) == 0;
    default:
      return true;
  }
}

// Recomputes the registers that follow from the one just stored, writing them directly through
// reg.
void LaserModel::changed(int r) {
  switch (r) {
    case kIocap:
      // Whatever is stored there, it reads the rate the laser really talks at.
      reg(kIocap).value = iocap();
      break;
    case kPowerSetpoint:
      reg(kOutputPower).value = reg(kPowerSetpoint).value;
      break;
    case kChannel:
    case kGrid:
    case kFcf1:
    case kFcf2: {
      // Frequencies in 0.1 GHz units: 1 THz = 10000.
      const int channel = reg(kChannel).value;
      const long grid = static_cast<std::int16_t>(reg(kGrid).value);
      long f = reg(kFcf1).value * 10000L + reg(kFcf2).value;
      // Channels count from 1, and channel 0 adds no offset. With 193 and 1000 as the first
      // frequency and a grid of 500, channel 3 gives 1931000 + 2 * 500 = 1932000, stored as 193
      // and 2000.
      if (channel >= 1) f += (channel - 1) * grid;
      // A negative grid can pull the sum below zero, which the unsigned registers could not hold.
      if (f < 0) f = 0;
      reg(kLf1).value = static_cast<std::uint16_t>(f / 10000);
      reg(kLf2).value = static_cast<std::uint16_t>(f % 10000);
      break;
    }
    default:
      break;
  }
}

}  // namespace sim
