#include "LaserModel.h"

#include <algorithm>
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
constexpr Detail kDetailsLxtr700[] = {
    {0x2100, 1520}, {0x2101, 1485}, {0x2002, 2710}, {0x3001, 3480}, {0x3002, 2530}, {0x3004, 4120}, {0x5000, 330},
};
constexpr Detail kDetailsOther[] = {
    {0x2800, 1510}, {0x2801, 1470}, {0x2003, 2650}, {0x3000, 3500}, {0x3001, 3465}, {0x3002, 2515}, {0x5000, 320},
};

bool hasSweep(Family f) { return f == Family::Lxtr700 || f == Family::Itla; }

}  // namespace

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
      refuseSweepSpeed_(cfg.refuseSweepSpeed) {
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
}

int LaserModel::drift(int amplitude, double periodSeconds, TimePoint now) const {
  return sim::drift(amplitude, periodSeconds, std::chrono::duration<double>(now - origin_).count());
}

int LaserModel::readValue(int r, std::uint16_t stored, TimePoint now) {
  const int v = static_cast<std::int16_t>(stored);
  switch (r) {
    case kOutputPower:
      return v + drift(powerWobble_, 13.0, now);
    case kTemperature:
      return v + drift(tempWobble_, 29.0, now);
    default:
      return stored;
  }
}

std::optional<int> LaserModel::readSelected(int r, std::uint16_t data, TimePoint now) {
  if (r != kDetail) return std::nullopt;
  const auto& details = family_ == Family::Lxtr700 ? kDetailsLxtr700 : kDetailsOther;
  for (const Detail& d : details)
    if (d.selector == data) return d.value + drift(tempWobble_, 23.0, now);
  return std::nullopt;
}

bool LaserModel::allowWrite(int r, std::uint16_t v) {
  switch (r) {
    case kPowerSetpoint: {
      const int p = static_cast<std::int16_t>(v);
      return p >= static_cast<std::int16_t>(reg(kPowerMin).value) &&
             p <= static_cast<std::int16_t>(reg(kPowerMax).value);
    }
    case kSweepAmplitude:
      return sweepLimit_ >= kSweepAnyAmplitude || v <= sweepLimit_;
    case kSweepSpeed:
      return !refuseSweepSpeed_;
    default:
      return true;
  }
}

void LaserModel::changed(int r) {
  switch (r) {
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
      if (channel >= 1) f += (channel - 1) * grid;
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
