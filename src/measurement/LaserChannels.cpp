// The laser's channels: the set every laser reads, then the detail readings behind the
// detail register, which the LXTR700 keeps under selectors, scales and names of its own.

#include <vector>

#include "link/ITLAConstants.h"
#include "measurement/Channels.h"

namespace lorvex::channels {

namespace {

// A reading behind the detail register, selected by the data word.
Channel detail(const char* key, const char* name, int data, double modifier, bool isSigned, Boards boards) {
  return {.key = key,
          .name = name,
          .reading = {.reg = REG_Debug, .data = data, .modifier = modifier, .isSigned = isSigned},
          .boards = boards};
}

}  // namespace

const Channel& nop() {
  static const Channel row = {.key = "NOP", .name = "NOP", .reading = {.reg = REG_Nop}};
  return row;
}

std::span<const Channel> laser() {
  using B = Boards;
  static const std::vector<Channel> rows = {
      {.key = "power",
       .name = "power(dBm)",
       .label = "Output power",
       .unit = "dBm",
       .reading = {.reg = REG_Oop, .modifier = 0.01, .isSigned = true, .min = -20.0},
       .graph = GraphAxis{.position = 0, .span = 3, .step = 0.5, .lowest = -20, .highest = 20}},
      nop(),
      {.key = "gaincurrent",
       .name = "gaincurrent(mA)",
       .label = "Laser Current",
       .unit = "mA",
       .reading = {.reg = REG_Currents, .modifier = 0.1, .isSigned = true, .aea = true, .word = 1},
       .graph = GraphAxis{.position = 3, .span = 25, .step = 5, .lowest = 0, .highest = 400}},
      {.key = "TECcurrent",
       .name = "TECcurrent(mA)",
       .unit = "mA",
       .reading = {.reg = REG_Currents, .modifier = 0.1, .isSigned = true, .aea = true, .word = 0}},
      {.key = "lasertemp",
       .name = "lasertemp(C)",
       .label = "Laser Temperature",
       .unit = "\u00b0C",
       .reading = {.reg = REG_Temps, .modifier = 0.01, .isSigned = true, .aea = true, .word = 0},
       .graph = GraphAxis{.position = 2, .span = 2, .step = 0.5, .lowest = 0, .highest = 100}},
      {.key = "ambienttemp",
       .name = "ambienttemp(C)",
       .label = "Ambient Temperature",
       .unit = "\u00b0C",
       .reading = {.reg = REG_Temps, .modifier = 0.01, .isSigned = true, .aea = true, .word = 1},
       .graph = GraphAxis{.position = 1, .span = 5, .step = 1, .lowest = 0, .highest = 100}},
      // The detail readings, each as the other lasers and as the LXTR700 read it.
      detail("F1Resistance", "Filter1dT", 0x2800, 0.001, true, B::DetailLogOther),
      detail("F1Resistance", "Filter1R", 0x2100, 0.01, true, B::DetailLogLxtr700),
      detail("F2Resistance", "Filter2dT", 0x2801, 0.001, true, B::DetailLogOther),
      detail("F2Resistance", "Filter2R", 0x2101, 0.01, true, B::DetailLogLxtr700),
      detail("SiBResistance", "Filter3T", 0x2003, 0.01, false, B::DetailLogOther),
      detail("SiBResistance", "Filter3R", 0x2002, 0.01, false, B::DetailLogLxtr700),
      detail("F1Power", "Filter1Power", 0x3000, 0.00001, false, B::DetailLogOther),
      detail("F1Power", "Filter1Power", 0x3001, 0.00001, false, B::DetailLogLxtr700),
      detail("F2Power", "Filter2Power", 0x3001, 0.00001, false, B::DetailLogOther),
      detail("F2Power", "Filter2Power", 0x3002, 0.00001, false, B::DetailLogLxtr700),
      detail("SiBPower", "Filter3Temp", 0x3002, 0.001, false, B::DetailLogOther),
      detail("SiBPower", "Filter3Power", 0x3004, 0.00001, false, B::DetailLogLxtr700),
      detail("TuneState", "TuneState", 0x5000, 1.0, false, B::DetailLog),
  };
  return rows;
}

}  // namespace lorvex::channels
