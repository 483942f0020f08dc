#include "IcrBoardModel.h"

#include "Drift.h"

namespace sim {

using namespace icr;

IcrBoardModel::IcrBoardModel(const LaserConfig& cfg) : wobble_(cfg.powerWobble) {
  defineCommonRegisters(*this, cfg);
  define(kBoardVersion, makeValue(cfg.boardVersion));
  define(kDetail, makeValue(cfg.pdBiasMv, kSelected));
  define(kPdCurrent, makeValue(0, kSelected));
  define(kPeakVoltage, makeValue(0, kSelected));
  define(kTiaCurrent, makeValue(0, kSelected));
}

std::optional<int> IcrBoardModel::readSelected(int r, std::uint16_t data, TimePoint now) {
  if (r == kDetail) return data == kPdBiasSelector ? std::optional<int>(reg(kDetail).value) : std::nullopt;

  // Channels 0..8 and 0..3 come in the data's top nibble, TIA channels as the whole data.
  const bool high = r == kPdCurrent || r == kPeakVoltage;
  if (high && (data & 0x0FFF) != 0) return std::nullopt;
  const int ch = high ? data >> 12 : data;
  const int channels = r == kPdCurrent ? kPdChannels : kPeakChannels;
  if (ch >= channels) return std::nullopt;

  // Each channel a little apart and drifting on its own period.
  const double seconds = std::chrono::duration<double>(now - origin_).count();
  const int wobble = drift(wobble_, 11.0 + ch, seconds);
  switch (r) {
    case kPdCurrent:
      return 480 + 17 * ch + wobble;
    case kPeakVoltage:
      return 300 + 12 * ch + wobble;
    case kTiaCurrent:
      return 4500 + 50 * ch + wobble;
    default:
      return std::nullopt;
  }
}

}  // namespace sim
