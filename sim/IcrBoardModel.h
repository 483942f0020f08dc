#pragma once
// The ICR board (model LXRB07...): the common register table without the
// laser's ranges, plus its board registers. Measurements drift with
// LaserConfig::powerWobble.
//
//   0x9F             board version
//   0xFD data 0xB406 photodiode bias in mV (3300: a class 40 board); other data XE.
//                    The bias is the register's stored value, so "set 0xFD N" changes it.
//   0x82 data ch<<12 photodiode current of ch 0..8 in uA
//   0x87 data ch<<12 peak voltage of ch 0..3 in mV
//   0x89 data ch     TIA current of ch 0..3 in 0.01 mA
// Any other data on those reads answers XE.

#include <cstdint>
#include <optional>

#include "LaserModel.h"
#include "RegisterDevice.h"

namespace sim {

namespace icr {
inline constexpr int kPdCurrent = 0x82, kPeakVoltage = 0x87, kTiaCurrent = 0x89;
inline constexpr int kBoardVersion = 0x9F, kDetail = 0xFD;
inline constexpr std::uint16_t kPdBiasSelector = 0xB406;
inline constexpr int kPdChannels = 9, kPeakChannels = 4, kTiaChannels = 4;
}  // namespace icr

class IcrBoardModel : public RegisterDevice {
 public:
  explicit IcrBoardModel(const LaserConfig& cfg);

 protected:
  std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) override;

 private:
  TimePoint origin_ = Clock::now();
  int wobble_;
};

}  // namespace sim
