#pragma once
// The tunable laser profile: the register table of a Lorvex laser, and what
// every register device of the family shares (LaserConfig, the common table).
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
// - 0x57 (currents) and 0x58 (temperatures) are AEA answers of two big-endian
//   words: TEC and gain current in 0.1 mA; laser and ambient temperature in 0.01 C.
// - 0xFD answers the detail selector in its read data (XE for an unknown one);
//   the LXTR700 knows another selector set than the other lasers.
// - LXTR700 and ITLA only: the Silk Sweep registers 0xE4..0xE7, 0x93, 0x94.
//   0xE4 (amplitude) takes 0..sweepLimit; 0xE7 (speed) may refuse writes.
// - One register of the OIF block 0x65..0x6B may be left out (answers XE).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "RegisterDevice.h"

namespace sim {

namespace laser {
inline constexpr int kManufacturer = 0x02, kModel = 0x03, kSerial = 0x04, kRelease = 0x06;
inline constexpr int kGencfg = 0x08, kIocap = 0x0D, kDlConfig = 0x14, kDlStatus = 0x15;
inline constexpr int kChannel = 0x30, kPowerSetpoint = 0x31, kResEna = 0x32, kGrid = 0x34;
inline constexpr int kFcf1 = 0x35, kFcf2 = 0x36, kLf1 = 0x40, kLf2 = 0x41;
inline constexpr int kOutputPower = 0x42, kTemperature = 0x43, kFineTuneRange = 0x4F;
inline constexpr int kPowerMin = 0x50, kPowerMax = 0x51;
inline constexpr int kLowFreq1 = 0x52, kLowFreq2 = 0x53, kHighFreq1 = 0x54, kHighFreq2 = 0x55;
inline constexpr int kCurrents = 0x57, kTemperatures = 0x58, kFineTune = 0x62;
inline constexpr int kOifFirst = 0x65, kOifLast = 0x6B, kMode = 0x90;
inline constexpr int kSilkMeasurement = 0x93, kAnalogOut = 0x94;
inline constexpr int kSweepAmplitude = 0xE4, kSweepOn = 0xE5, kSweepOffset = 0xE6, kSweepSpeed = 0xE7;
inline constexpr int kDetail = 0xFD;
inline constexpr std::uint16_t kLaserOn = 0x0008;  // ResEna bit
// A sweep limit from here on takes every amplitude (the console probes no higher).
inline constexpr int kSweepAnyAmplitude = 250;
}  // namespace laser

// What a register device is. The console tells them apart by their strings;
// the family decides which registers the simulator answers.
enum class Family : std::uint8_t {
  Lxtr700,      // laser with the Silk Sweep registers
  Lxtr600,      // laser
  Itla,         // laser with the Silk Sweep registers
  Generic,      // laser of another maker
  IcrBoard,     // IcrBoardModel
  AnalogArray,  // AnalogArrayModel
};

// The setup of a register device; presets for each family are in Presets.h.
struct LaserConfig {
  Family family = Family::Lxtr700;
  std::string manufacturer = "Lorvex";
  std::string model = "LXTR700";
  std::string serial = "LX70000123";
  std::string release = "PV 2.0.0:HW 1.0.1:FW 8.0.9:TS 40.123:AS C1:OT 2.2.0 ";
  std::chrono::milliseconds busyTime{0};   // after a slow write; 0 = never busy
  std::chrono::milliseconds frameGap{50};  // kKeepHalfFrames: no inter-byte time-out (RegisterDevice::setFrameGap)
  std::uint16_t nopFlags = 0;
  int powerWobble = 5;  // drift amplitude of 0x42 (and measurements) in 0.01 dB; 0 = steady
  int tempWobble = 2;   // drift amplitude of 0x43 (and detail values) in 0.01 C; 0 = steady
  // Silk Sweep: 0xE4 takes amplitudes up to this (kSweepAnyAmplitude and more: any).
  int sweepLimit = 50;
  bool refuseSweepSpeed = false;  // writes to 0xE7 answer XE
  std::optional<int> refuseOif;   // this register of 0x65..0x6B answers XE
  // ICR board only.
  int boardVersion = 3;
  int pdBiasMv = 4159;  // photodiode bias (0xFD, selector 0xB406); 3300 marks class 40
};

// The registers every register device has: identity strings, the tuning
// set-points (0x30, 0x31, 0x34, 0x35, 0x36, 0x62), the OIF block, link
// registers; and the busy time, frame gap and NOP flags. Values only.
void defineCommonRegisters(RegisterDevice& d, const LaserConfig& cfg);
// Power range 0x50/0x51, frequency range 0x52..0x55, fine-tuning range 0x4F.
void defineRanges(RegisterDevice& d);

class LaserModel : public RegisterDevice {
 public:
  explicit LaserModel(const LaserConfig& cfg = {});

 protected:
  int readValue(int reg, std::uint16_t stored, TimePoint now) override;
  std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) override;
  bool allowWrite(int reg, std::uint16_t value) override;
  void changed(int reg) override;

 private:
  int drift(int amplitude, double periodSeconds, TimePoint now) const;

  TimePoint origin_ = Clock::now();
  Family family_;
  int powerWobble_;
  int tempWobble_;
  int sweepLimit_;
  bool refuseSweepSpeed_;
};

}  // namespace sim
