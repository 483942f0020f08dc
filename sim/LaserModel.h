#pragma once
// The tunable laser profile: the register table of a Lorvex laser.
//
// Behaviour beyond plain storage:
// - 0x40/0x41 (laser frequency) follow the first-channel frequency 0x35/0x36
//   plus (channel 0x30 - 1) x grid 0x34.
// - 0x42 (output power) reads the stored value with a small drift, so graphs
//   move; a write to 0x31 moves it. It ignores the laser's on/off state
//   (0x32 bit 3, off at power-up) so readings stay predictable.
// - 0x43 (temperature) drifts a little around its stored value.
// - A write to 0x31 outside 0x50..0x51 is rejected with XE.
// - 0x30, 0x31, 0x32, 0x35, 0x36 are slow: see RegisterDevice::setBusyTime.

#include <chrono>
#include <cstdint>
#include <string>

#include "RegisterDevice.h"

namespace sim {

namespace laser {
inline constexpr int kManufacturer = 0x02, kModel = 0x03, kSerial = 0x04, kRelease = 0x06;
inline constexpr int kGencfg = 0x08, kIocap = 0x0D, kDlConfig = 0x14, kDlStatus = 0x15;
inline constexpr int kChannel = 0x30, kPowerSetpoint = 0x31, kResEna = 0x32, kGrid = 0x34;
inline constexpr int kFcf1 = 0x35, kFcf2 = 0x36, kLf1 = 0x40, kLf2 = 0x41;
inline constexpr int kOutputPower = 0x42, kTemperature = 0x43;
inline constexpr int kPowerMin = 0x50, kPowerMax = 0x51;
inline constexpr int kLowFreq1 = 0x52, kLowFreq2 = 0x53, kHighFreq1 = 0x54, kHighFreq2 = 0x55;
inline constexpr int kCurrents = 0x57, kTemperatures = 0x58, kFineTune = 0x62, kMode = 0x90;
inline constexpr std::uint16_t kLaserOn = 0x0008;  // ResEna bit
}  // namespace laser

struct LaserConfig {
  std::string manufacturer = "Lorvex";
  std::string model = "LXTR700";
  std::string serial = "LX70000123";
  std::string release = "LXTR700 FW 3.2.1 12345";
  std::chrono::milliseconds busyTime{0};  // after a slow write; 0 = never busy
  std::chrono::milliseconds frameGap{50};  // see RegisterDevice::setFrameGap
  std::uint16_t nopFlags = 0;
  int powerWobble = 5;  // drift amplitude of 0x42 in 0.01 dB; 0 = steady
  int tempWobble = 2;   // drift amplitude of 0x43 in 0.01 C; 0 = steady
};

class LaserModel : public RegisterDevice {
 public:
  explicit LaserModel(const LaserConfig& cfg = {});

 protected:
  int readValue(int reg, std::uint16_t stored, TimePoint now) override;
  bool allowWrite(int reg, std::uint16_t value) override;
  void changed(int reg) override;

 private:
  int drift(int amplitude, double periodSeconds, TimePoint now) const;

  TimePoint origin_ = Clock::now();
  int powerWobble_;
  int tempWobble_;
};

}  // namespace sim
