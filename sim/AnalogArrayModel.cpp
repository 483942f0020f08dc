/*
 * Models an array of channels behind one register table: a select register picks a channel, and
 * the VOA registers then act on that channel's entry in channels_. Wire writes come in through
 * command() and table sets through changed(); both end in store(), so they obey the same rules.
 * Reads go through readSelected(), which works out power afresh from the stored input, the drift
 * and the VOA setting. The constructor and setInputPower() take the table lock before they touch
 * channels_.
 */
#include "AnalogArrayModel.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Drift.h"

namespace sim {

using namespace analog;

namespace {

// The console's rule: the model after its prefix holds a "-" and "VOA".
bool modelHasVoa(const std::string& model) {
  // substr(4) throws on a model shorter than four characters, hence the size test.
  // "LXAM820-VOA-15-15" leaves "820-VOA-15-15", which passes.
  const std::string rest = model.size() > 4 ? model.substr(4) : std::string();
  return rest.find('-') != std::string::npos && rest.find("VOA") != std::string::npos;
}

// Runs inside the member initialiser, so a bad count throws before it can size the vector.
int channelCount(int n) {
  if (n < 1 || n > kMaxChannels)
    throw std::out_of_range("analog array channels must be 1.." + std::to_string(kMaxChannels));
  return n;
}

}  // namespace

AnalogArrayModel::AnalogArrayModel(const LaserConfig& cfg)
    : wobble_(cfg.powerWobble), voa_(modelHasVoa(cfg.model)), channels_(channelCount(cfg.aaChannels)) {
  defineCommonRegisters(*this, cfg);
  defineRanges(*this);
  // Channel 1 as the common table has it (when there is one).
  define(kSelect, makeValue(std::min(1, channels() - 1), kWritable));
  define(kChannelPower, makeValue(0, kSelected | kSigned));
  if (voa_) {
    // Per-channel values live in channels_; the table entries only mark them present.
    define(kVoaMode, makeValue(0, kWritable | kSelected));
    define(kAbsorption, makeValue(0, kWritable | kSelected));
    define(kPowerTarget, makeValue(0, kWritable | kSelected | kSigned));
  }
  // After the definitions, whose changed() reaches the selected channel.
  auto lock = lockTable();
  for (int ch = 0; ch < channels(); ++ch) {
    // The offsets repeat only after 41 channels, more than the 24 allowed: channel 1 gets 37 and
    // so -483, channel 2 gets 74 % 41 = 33 and so -487.
    Channel& c = channels_[static_cast<std::size_t>(ch)];
    // -5.20..-4.80 dBm, a different offset per channel (37 is prime to 41).
    c.input = -500 + ch * 37 % 41 - 20;
    const bool even = ch % 2 == 0;
    c.mode = even ? kConstantAbsorption : kConstantPower;
    c.absorption = even ? kAbsorptionAtPowerUp : 0;
    c.powerTarget = static_cast<std::int16_t>(even ? 0 : powerTargetAtPowerUp(ch));
  }
}

void AnalogArrayModel::setInputPower(int channel, int hundredthsDbm) {
  if (channel < 0 || channel >= channels())
    throw std::out_of_range("channel must be 0.." + std::to_string(channels() - 1));
  if (hundredthsDbm < -32768 || hundredthsDbm > 32767)
    throw std::out_of_range("input power must be -327.68..327.67 dBm");
  auto lock = lockTable();
  channels_[static_cast<std::size_t>(channel)].input = hundredthsDbm;
}

AnalogArrayModel::Channel* AnalogArrayModel::selected() {
  const std::size_t ch = reg(kSelect).value;
  return ch < channels_.size() ? &channels_[ch] : nullptr;
}

// A refused mode leaves the channel as it was. Power targets arrive as raw 16 bits, so 0xFDA8 is
// stored as -600.
bool AnalogArrayModel::store(Channel& c, int r, std::uint16_t value) {
  switch (r) {
    case kVoaMode:
      if (value != kConstantAbsorption && value != kConstantPower) return false;
      c.mode = value;
      return true;
    case kAbsorption:
      c.absorption = value;
      return true;
    case kPowerTarget:
      c.powerTarget = static_cast<std::int16_t>(value);
      return true;
    default:
      return false;
  }
}

// With 24 channels, selecting 23 passes and 24 is refused, which keeps the previous selection in
// force.
bool AnalogArrayModel::allowWrite(int r, std::uint16_t value) { return r != kSelect || value < channels_.size(); }

std::optional<RegisterDevice::Outcome> AnalogArrayModel::command(int r, std::uint16_t value, TimePoint now) {
  (void)now;
  if (r != kVoaMode && r != kAbsorption && r != kPowerTarget) return std::nullopt;
  Channel* c = selected();
  return Outcome{c && store(*c, r, value) ? kStatusOk : kStatusXE};
}

void AnalogArrayModel::changed(int r) {
  // "set 0x72 450" (setRegister) reaches the selected channel as a wire write would.
  if (r != kVoaMode && r != kAbsorption && r != kPowerTarget) return;
  if (Channel* c = selected()) store(*c, r, reg(r).value);
}

std::optional<int> AnalogArrayModel::readSelected(int r, std::uint16_t data, TimePoint now) {
  // Here the read's data names the channel, so the selection plays no part.
  if (r == kChannelPower) {
    if (data >= channels_.size()) return std::nullopt;
    const Channel& c = channels_[data];
    const double seconds = std::chrono::duration<double>(now - origin_).count();
    // The period grows by a second per channel, so the channels drift out of step.
    const int input = c.input + drift(wobble_, 13.0 + data, seconds);
    int out = input;
    // Without drift, channel 2 at power-up gives -487 - 300 = -787, and channel 1 gives min(-483,
    // -600) = -600.
    if (voa_) out = c.mode == kConstantPower ? std::min(input, static_cast<int>(c.powerTarget)) : input - c.absorption;
    // Needed because a low input less an absorption of up to 65535 falls far below what 16 signed
    // bits hold.
    return std::clamp(out, -32768, 32767);
  }
  const Channel* c = selected();
  if (!c) return std::nullopt;
  switch (r) {
    case kVoaMode:
      return c->mode;
    case kAbsorption:
      return c->absorption;
    case kPowerTarget:
      return c->powerTarget;
    default:
      return std::nullopt;
  }
}

}  // namespace sim
