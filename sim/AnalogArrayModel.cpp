#include "AnalogArrayModel.h"

#include "Drift.h"

namespace sim {

using namespace analog;

AnalogArrayModel::AnalogArrayModel(const LaserConfig& cfg) : wobble_(cfg.powerWobble) {
  defineCommonRegisters(*this, cfg);
  defineRanges(*this);
  define(kChannelPower, makeValue(0, kSelected | kSigned));
}

std::optional<int> AnalogArrayModel::readSelected(int r, std::uint16_t data, TimePoint now) {
  if (r != kChannelPower || data >= kChannels) return std::nullopt;
  const int ch = data;
  // -5.20..-4.80 dBm, a different offset per channel (37 is prime to 41).
  const int offset = ch * 37 % 41 - 20;
  const double seconds = std::chrono::duration<double>(now - origin_).count();
  return -500 + offset + drift(wobble_, 13.0 + ch, seconds);
}

}  // namespace sim
