#pragma once
// The analog array (model LXAM... or LXDM...; "-VOA" after the prefix when it
// has attenuators): the common register table with the ranges, plus
//
//   0x70 data ch   power of channel ch 0..23 in 0.01 dBm, signed (about -5 dBm,
//                  each channel a little apart, drifting with powerWobble); other data XE.

#include <cstdint>
#include <optional>

#include "LaserModel.h"
#include "RegisterDevice.h"

namespace sim {

namespace analog {
inline constexpr int kChannelPower = 0x70;
inline constexpr int kChannels = 24;
}  // namespace analog

class AnalogArrayModel : public RegisterDevice {
 public:
  explicit AnalogArrayModel(const LaserConfig& cfg);

 protected:
  std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) override;

 private:
  TimePoint origin_ = Clock::now();
  int wobble_;
};

}  // namespace sim
