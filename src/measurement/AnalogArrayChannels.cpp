// The analog array's channels: one power reading per channel, the channel number as
// the data word.

#include <stdexcept>
#include <vector>

#include "link/ITLAConstants.h"
#include "measurement/Channels.h"

namespace lorvex::channels {

namespace {

Channel power(int ch) {
  const std::string n = std::to_string(ch);
  return {.key = "power_" + n,
          .name = "power_" + n + "(dBm)",
          .label = "Power Ch" + n,
          .unit = "dBm",
          .reading = {.reg = REG_AaPower, .data = ch, .modifier = 0.01, .isSigned = true, .min = -50.0},
          .graph = GraphAxis{.position = ch, .span = 3, .step = 5, .lowest = -50, .highest = 25},
          .index = ch,
          .caption = "Channel " + n};
}

}  // namespace

std::span<const Channel> analogArray() {
  static const std::vector<Channel> rows = [] {
    std::vector<Channel> out;
    for (int ch = 0; ch < kAnalogArrayChannels; ++ch) out.push_back(power(ch));
    return out;
  }();
  return rows;
}

const Channel& analogArrayPower(int channel) {
  if (channel < 0 || channel >= kAnalogArrayChannels)
    throw std::out_of_range("no analog array channel " + std::to_string(channel));
  return analogArray()[static_cast<std::size_t>(channel)];
}

}  // namespace lorvex::channels
