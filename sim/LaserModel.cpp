#include "LaserModel.h"

#include "Drift.h"

namespace sim {

using namespace laser;

namespace {

RegisterDevice::Register value(int v, bool writable = false, bool slow = false, bool isSigned = false) {
  RegisterDevice::Register r;
  r.kind = RegisterDevice::Kind::Value;
  r.writable = writable;
  r.slow = slow;
  r.isSigned = isSigned;
  r.value = static_cast<std::uint16_t>(v & 0xFFFF);
  return r;
}

RegisterDevice::Register text(std::string s) {
  RegisterDevice::Register r;
  r.kind = RegisterDevice::Kind::Text;
  r.text = std::move(s);
  return r;
}

constexpr bool kWritable = true, kSlow = true, kSigned = true;

}  // namespace

LaserModel::LaserModel(const LaserConfig& cfg) : powerWobble_(cfg.powerWobble), tempWobble_(cfg.tempWobble) {
  define(kManufacturer, text(cfg.manufacturer));
  define(kModel, text(cfg.model));
  define(kSerial, text(cfg.serial));
  define(kRelease, text(cfg.release));
  define(kGencfg, value(0, kWritable));
  define(kIocap, value(0, kWritable));
  define(kDlConfig, value(0, kWritable));
  define(kDlStatus, value(0));

  define(kPowerMin, value(700, false, false, kSigned));
  define(kPowerMax, value(1800, false, false, kSigned));
  define(kLowFreq1, value(191));
  define(kLowFreq2, value(5000));
  define(kHighFreq1, value(196));
  define(kHighFreq2, value(2500));

  // The laser frequency first: defining its inputs recomputes it.
  define(kLf1, value(0));
  define(kLf2, value(0));
  define(kChannel, value(1, kWritable, kSlow));
  define(kGrid, value(500, kWritable, false, kSigned));  // 50 GHz in 0.1 GHz units
  define(kFcf1, value(193, kWritable, kSlow));
  define(kFcf2, value(1000, kWritable, kSlow));
  define(kResEna, value(0, kWritable, kSlow));  // lasers power up off
  define(kOutputPower, value(1350, false, false, kSigned));
  define(kPowerSetpoint, value(1350, kWritable, kSlow, kSigned));
  define(kTemperature, value(3500, false, false, kSigned));
  define(kFineTune, value(0, kWritable, false, kSigned));
  define(kMode, value(0, kWritable));
  // Diode and TEC current (0.1 mA); diode and case temperature (0.01 C).
  setWords(kCurrents, {1500, 250});
  setWords(kTemperatures, {3500, 2500});

  setBusyTime(cfg.busyTime);
  setFrameGap(cfg.frameGap);
  setNopFlags(cfg.nopFlags);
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

bool LaserModel::allowWrite(int r, std::uint16_t v) {
  if (r == kPowerSetpoint) {
    const int p = static_cast<std::int16_t>(v);
    return p >= static_cast<std::int16_t>(reg(kPowerMin).value) &&
           p <= static_cast<std::int16_t>(reg(kPowerMax).value);
  }
  return true;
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
