#pragma once
// The analog array (model LXAM... or LXDM...): the common register table with the
// ranges, plus its channels (LaserConfig::aaChannels, 24 unless set otherwise).
// It has a VOA per channel when its model, after the four-character prefix, holds
// a "-" and "VOA" (LXAM820-VOA-15-15), as the console tells them apart.
//
//   0x30 write     selects the channel 0x71..0x73 address; a channel past the
//                  array answers XE. Not slow: it only picks a channel.
//   0x70 data ch   power of channel ch in 0.01 dBm, signed; other data XE. The input
//                  (about -5 dBm, each channel a little apart, drifting with
//                  powerWobble; setInputPower) after the channel's VOA.
// With VOA (without, all three answer XE), for the selected channel, any read data:
//   0x71           mode: 1 constant power, 0 constant absorption; other writes XE
//   0x72           absorption target in 0.01 dB, unsigned
//   0x73           power target in 0.01 dBm, signed 16-bit
// Constant absorption takes the target off the input; constant power holds the
// output at the target, or at the input when that is lower.
// Power-up: even channels constant absorption 3.00 dB, odd ones constant power,
// channel 1 at -6.00 dBm and each odd channel after 0.10 dB lower (channel 23 at
// -7.10), so that every channel reads a power of its own; the other target 0.
// "set 0x71..0x73 V" sets the selected channel's value, as a wire write does.

#include <cstdint>
#include <optional>
#include <vector>

#include "LaserModel.h"
#include "RegisterDevice.h"

namespace sim {

namespace analog {
inline constexpr int kSelect = 0x30, kChannelPower = 0x70;
inline constexpr int kVoaMode = 0x71, kAbsorption = 0x72, kPowerTarget = 0x73;
inline constexpr int kMaxChannels = 24;
inline constexpr int kConstantAbsorption = 0, kConstantPower = 1;
// Power-up targets, in hundredths: see above.
inline constexpr int kAbsorptionAtPowerUp = 300;
constexpr int powerTargetAtPowerUp(int channel) { return -600 - 5 * (channel - 1); }
}  // namespace analog

class AnalogArrayModel : public RegisterDevice {
 public:
  explicit AnalogArrayModel(const LaserConfig& cfg);

  int channels() const { return static_cast<int>(channels_.size()); }
  bool hasVoa() const { return voa_; }
  // A channel's input power in 0.01 dBm (drift still comes on top), for tests and the
  // "aa-power" command. Thread-safe; throws std::out_of_range for a channel past the
  // array or a power past -32768..32767.
  void setInputPower(int channel, int hundredthsDbm);

 protected:
  std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) override;
  bool allowWrite(int reg, std::uint16_t value) override;
  std::optional<Outcome> command(int reg, std::uint16_t value, TimePoint now) override;
  void changed(int reg) override;

 private:
  struct Channel {
    int input = 0;  // 0.01 dBm, before drift
    int mode = analog::kConstantAbsorption;
    std::uint16_t absorption = 0;  // 0.01 dB
    std::int16_t powerTarget = 0;  // 0.01 dBm
  };
  // A VOA register's value in `c`; false for another register or a value it does not take.
  static bool store(Channel& c, int reg, std::uint16_t value);
  // The channel 0x30 selects; null when "set 0x30" put it past the array.
  Channel* selected();

  TimePoint origin_ = Clock::now();
  int wobble_;
  bool voa_;
  std::vector<Channel> channels_;
};

}  // namespace sim
