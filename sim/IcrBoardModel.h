#pragma once
// The ICR board (model LXRB07...): the common register table without the
// laser's ranges, plus its board registers. Measurements drift with
// LaserConfig::powerWobble.
//
//   0x9F             board version (LaserConfig::boardVersion)
//   0xFD data 0xB406 photodiode bias in mV (3300: a class 40 board); other data XE.
//                    The bias is the register's stored value, so "set 0xFD N" changes it,
//                    and with it the class (which channels answer, below).
//   0x82 data ch<<12 photodiode current of ch 0..8 in uA
//   0x9A data ch<<12 photodiode range value of ch 0..8: 1 overflow, 256 too little light,
//                    anything else in range (kPdRangeNormal at power-up; setPdRange)
//   0x87 data ln<<12 peak voltage of lane 0..3 in mV
//   0x89 data ln     TIA current of lane 0..3 in 0.01 mA; a lane whose TIA is disabled
//                    (0x80) draws none
//   Class 40: only channels 0, 2, 5, 7, 8 answer 0x82 and 0x9A, only lanes 0 and 2 0x89.
// Any other data on those reads answers XE.
//
// Settings, read back as written:
//   0x80 TIA enable bits 0..3 (lanes XI, XQ, YI, YQ)   0x83 AGC bits 0..1
//   0x86 shutdown bits 0..1                            0x8A peaking bits 0..1
//   0x88 VOA in 0.01 V, any 16-bit value
//   A write of higher bits to the bit registers answers XE.
//   0x84 output adjust and 0x85 gain, per lane: a write carries the lane in bits 15-12
//   and v in bits 11-0; a read with data lane<<12 answers that lane's v. Lanes past 3,
//   and reads with low bits set, answer XE. "set 0x85 0x1080" sets lane 1 the same way.

#include <array>
#include <cstdint>
#include <optional>

#include "LaserModel.h"
#include "RegisterDevice.h"

namespace sim {

namespace icr {
inline constexpr int kTiaEnable = 0x80, kPdCurrent = 0x82, kAgc = 0x83, kOutputAdjust = 0x84, kGain = 0x85;
inline constexpr int kShutdown = 0x86, kPeakVoltage = 0x87, kVoa = 0x88, kTiaCurrent = 0x89, kPeaking = 0x8A;
inline constexpr int kPdRange = 0x9A, kBoardVersion = 0x9F, kDetail = 0xFD;
inline constexpr std::uint16_t kPdBiasSelector = 0xB406;
inline constexpr int kClass40BiasMv = 3300;
inline constexpr int kPdChannels = 9, kPeakChannels = 4, kTiaChannels = 4, kLanes = 4;
// Range values the console tells apart; anything else is in range.
inline constexpr int kPdOverflow = 1, kPdTooLittleLight = 256, kPdRangeNormal = 100;
// Power-up settings: gain 1.65 V and output adjust 1.29 V (v x 3.3 / 256), VOA 1.50 V.
inline constexpr int kGainAtPowerUp = 128, kOutputAdjustAtPowerUp = 100, kVoaAtPowerUp = 150;
}  // namespace icr

class IcrBoardModel : public RegisterDevice {
 public:
  explicit IcrBoardModel(const LaserConfig& cfg);

  // A photodiode channel's range value (0x9A), for tests and the "pd-range" command.
  // Thread-safe; throws std::out_of_range for a channel past 0..8 or a value past 0..65535.
  void setPdRange(int channel, int value);
  int pdRange(int channel) const;
  // True while the bias (0xFD) marks a class 40 board.
  bool class40() const;

 protected:
  std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) override;
  bool allowWrite(int reg, std::uint16_t value) override;
  std::optional<Outcome> command(int reg, std::uint16_t value, TimePoint now) override;
  void changed(int reg) override;

 private:
  bool isClass40() { return reg(icr::kDetail).value == icr::kClass40BiasMv; }
  // A lane register's values, or null for another register.
  std::array<int, icr::kLanes>* lanes(int reg);

  TimePoint origin_ = Clock::now();
  int wobble_;
  std::array<int, icr::kLanes> gain_{}, outputAdjust_{};
  std::array<int, icr::kPdChannels> pdRange_{};
};

}  // namespace sim
