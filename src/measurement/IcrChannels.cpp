// The ICR control board's channels: nine photodiode currents, then per lane the peak
// voltage and the TIA current. A class 40 board lacks photodiodes XIp, XQp, YIn and YQn
// and the TIA currents of XQ and YQ; it answers for them all the same.

#include <stdexcept>
#include <vector>

#include "link/ITLAConstants.h"
#include "measurement/Channels.h"

namespace lorvex::channels {

namespace {

constexpr int kFirstPeak = kIcrPhotodiodes;
constexpr int kFirstTiaCurrent = kFirstPeak + kIcrLanes;

Channel photodiode(int ch, const char* pd, Boards boards, const char* caption = nullptr) {
  const std::string id = pd;
  return {.key = "photodiode_" + id,
          .name = "photodiode_" + id + "(mA)",
          .label = "Photodiode " + id,
          .unit = "mA",
          .reading = {.reg = REG_IcrPdCurrent, .data = ch * ICR_CHANNEL_STEP, .modifier = 0.001, .min = 0.0},
          .graph = GraphAxis{.position = ch, .span = 0.1, .step = 0.5, .lowest = 0, .highest = 20},
          .boards = boards,
          .index = ch,
          .caption = caption ? caption : id,
          .shortName = id,
          .trace = "photodiode_" + id};
}

Channel peak(int lane, const char* name) {
  const std::string id = name;
  return {.key = "peak_" + id,
          .name = "peak_" + id + "(V)",
          .label = "PeakV " + id,
          .unit = "V",
          .reading = {.reg = REG_IcrPeak, .data = lane * ICR_CHANNEL_STEP, .modifier = 0.001, .min = 0.0},
          .graph = GraphAxis{.position = kFirstPeak + lane, .span = 0.25, .step = 0.5, .lowest = 0, .highest = 5},
          .index = lane,
          .caption = id,
          .shortName = id,
          .trace = "PeakV_" + id};
}

Channel tiaCurrent(int lane, const char* name, Boards boards) {
  const std::string id = name;
  return {.key = "TIAcurrent_" + id,
          .name = "TIAcurrent_" + id + "(mA)",
          .label = "TIA Current " + id,
          .unit = "mA",
          // The lane is the data word as it is, not shifted as for the other lane registers.
          .reading = {.reg = REG_IcrTiaCurrent, .data = lane, .modifier = 0.01, .min = 0.0},
          .graph = GraphAxis{.position = kFirstTiaCurrent + lane, .span = 0.25, .step = 0.5, .lowest = 0, .highest = 5},
          .boards = boards,
          .index = lane,
          .caption = "TIA " + std::to_string(lane + 1),
          .shortName = id,
          .trace = "TIACurrent_" + id};
}

const Channel& at(int first, int count, int i) {
  if (i < 0 || i >= count) throw std::out_of_range("no ICR channel " + std::to_string(i));
  return icr()[static_cast<std::size_t>(first + i)];
}

}  // namespace

std::span<const Channel> icr() {
  using B = Boards;
  static const std::vector<Channel> rows = {
      photodiode(0, "XIn", B::All),
      photodiode(1, "XIp", B::NotClass40),
      photodiode(2, "XQn", B::All),
      photodiode(3, "XQp", B::NotClass40),
      photodiode(4, "YIn", B::NotClass40),
      photodiode(5, "YIp", B::All),
      photodiode(6, "YQn", B::NotClass40),
      photodiode(7, "YQp", B::All),
      photodiode(8, "Cath", B::All, "PD Signal"),
      peak(0, "XI"),
      peak(1, "XQ"),
      peak(2, "YI"),
      peak(3, "YQ"),
      tiaCurrent(0, "XI", B::All),
      tiaCurrent(1, "XQ", B::NotClass40),
      tiaCurrent(2, "YI", B::All),
      tiaCurrent(3, "YQ", B::NotClass40),
  };
  return rows;
}

const Channel& icrPhotodiode(int channel) { return at(0, kIcrPhotodiodes, channel); }
const Channel& icrPeak(int lane) { return at(kFirstPeak, kIcrLanes, lane); }
const Channel& icrTiaCurrent(int lane) { return at(kFirstTiaCurrent, kIcrLanes, lane); }
std::string_view icrLaneName(int lane) { return icrPeak(lane).shortName; }

}  // namespace lorvex::channels
