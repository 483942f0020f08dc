#include "IcrBoardModel.h"

#include <stdexcept>
#include <string>

#include "Drift.h"

namespace sim {

using namespace icr;

namespace {

// The class 40 board has fewer photodiodes and only the XI and YI amplifiers' TIAs.
constexpr std::array<bool, kPdChannels> kClass40Channels = {true, false, true, false, false, true, false, true, true};
constexpr std::array<bool, kTiaChannels> kClass40TiaLanes = {true, false, true, false};
constexpr int kAllTias = 0x0F, kClass40Tias = 0x05;
// The amplifiers run at power-up, so the readings are those of a board in use.
constexpr int kShutdownAtPowerUp = 0x03;

// A channel in the data's top nibble with the low twelve bits clear; nullopt otherwise.
std::optional<int> highChannel(std::uint16_t data, int channels) {
  const int ch = data >> 12;
  if ((data & 0x0FFF) != 0 || ch >= channels) return std::nullopt;
  return ch;
}

}  // namespace

IcrBoardModel::IcrBoardModel(const LaserConfig& cfg) : wobble_(cfg.powerWobble) {
  defineCommonRegisters(*this, cfg);
  const bool class40 = cfg.pdBiasMv == kClass40BiasMv;
  define(kBoardVersion, makeValue(cfg.boardVersion));
  define(kDetail, makeValue(cfg.pdBiasMv, kSelected));
  define(kPdCurrent, makeValue(0, kSelected));
  define(kPdRange, makeValue(0, kSelected));
  define(kPeakVoltage, makeValue(0, kSelected));
  define(kTiaCurrent, makeValue(0, kSelected));
  define(kTiaEnable, makeValue(class40 ? kClass40Tias : kAllTias, kWritable));
  define(kAgc, makeValue(0, kWritable));
  define(kShutdown, makeValue(kShutdownAtPowerUp, kWritable));
  define(kPeaking, makeValue(0, kWritable));
  define(kVoa, makeValue(kVoaAtPowerUp, kWritable));
  // Lane registers keep one value per lane; the table entry only marks them present.
  define(kOutputAdjust, makeValue(0, kWritable | kSelected));
  define(kGain, makeValue(0, kWritable | kSelected));
  auto lock = lockTable();
  gain_.fill(kGainAtPowerUp);
  outputAdjust_.fill(kOutputAdjustAtPowerUp);
  pdRange_.fill(kPdRangeNormal);
}

void IcrBoardModel::setPdRange(int channel, int value) {
  if (channel < 0 || channel >= kPdChannels)
    throw std::out_of_range("photodiode channel must be 0.." + std::to_string(kPdChannels - 1));
  if (value < 0 || value > 0xFFFF) throw std::out_of_range("range value must be 0..65535");
  auto lock = lockTable();
  pdRange_[static_cast<std::size_t>(channel)] = value;
}

int IcrBoardModel::pdRange(int channel) const {
  if (channel < 0 || channel >= kPdChannels)
    throw std::out_of_range("photodiode channel must be 0.." + std::to_string(kPdChannels - 1));
  auto lock = lockTable();
  return pdRange_[static_cast<std::size_t>(channel)];
}

bool IcrBoardModel::class40() const { return registerValue(kDetail) == kClass40BiasMv; }

std::array<int, kLanes>* IcrBoardModel::lanes(int r) {
  if (r == kGain) return &gain_;
  if (r == kOutputAdjust) return &outputAdjust_;
  return nullptr;
}

bool IcrBoardModel::allowWrite(int r, std::uint16_t value) {
  switch (r) {
    case kTiaEnable:
      return value <= 0x0F;
    case kAgc:
    case kShutdown:
    case kPeaking:
      return value <= 0x03;
    default:
      return true;
  }
}

std::optional<RegisterDevice::Outcome> IcrBoardModel::command(int r, std::uint16_t value, TimePoint now) {
  (void)now;
  std::array<int, kLanes>* values = lanes(r);
  if (!values) return std::nullopt;
  const int lane = value >> 12;
  if (lane >= kLanes) return Outcome{kStatusXE};
  (*values)[static_cast<std::size_t>(lane)] = value & 0x0FFF;
  return Outcome{};
}

void IcrBoardModel::changed(int r) {
  // "set 0x85 0x1080" (setRegister) reaches a lane as a wire write would.
  std::array<int, kLanes>* values = lanes(r);
  if (!values) return;
  const int v = reg(r).value;
  if ((v >> 12) < kLanes) (*values)[static_cast<std::size_t>(v >> 12)] = v & 0x0FFF;
}

std::optional<int> IcrBoardModel::readSelected(int r, std::uint16_t data, TimePoint now) {
  if (r == kDetail) return data == kPdBiasSelector ? std::optional<int>(reg(kDetail).value) : std::nullopt;
  if (std::array<int, kLanes>* values = lanes(r)) {
    const auto lane = highChannel(data, kLanes);
    return lane ? std::optional<int>((*values)[static_cast<std::size_t>(*lane)]) : std::nullopt;
  }

  // Photodiode and peak channels come in the data's top nibble, TIA lanes as the whole data.
  std::optional<int> ch;
  switch (r) {
    case kPdCurrent:
    case kPdRange:
      ch = highChannel(data, kPdChannels);
      if (ch && isClass40() && !kClass40Channels[static_cast<std::size_t>(*ch)]) return std::nullopt;
      break;
    case kPeakVoltage:
      ch = highChannel(data, kPeakChannels);
      break;
    case kTiaCurrent:
      if (data < kTiaChannels) ch = data;
      if (ch && isClass40() && !kClass40TiaLanes[static_cast<std::size_t>(*ch)]) return std::nullopt;
      break;
    default:
      break;
  }
  if (!ch) return std::nullopt;

  // Each channel a little apart and drifting on its own period.
  const double seconds = std::chrono::duration<double>(now - origin_).count();
  const int wobble = drift(wobble_, 11.0 + *ch, seconds);
  switch (r) {
    case kPdCurrent:
      return 480 + 17 * *ch + wobble;
    case kPdRange:
      return pdRange_[static_cast<std::size_t>(*ch)];
    case kPeakVoltage:
      return 300 + 12 * *ch + wobble;
    case kTiaCurrent:
      // A disabled TIA draws nothing, so a TIA box's effect shows in its current.
      return (reg(kTiaEnable).value >> *ch & 1) != 0 ? 4500 + 50 * *ch + wobble : 0;
    default:
      return std::nullopt;
  }
}

}  // namespace sim
