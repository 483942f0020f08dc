#pragma once
// Named setups of the register devices, as --profile offers them, and the
// device a setup builds.
//
//   laser, lxtr700  Lorvex LXTR700 LX70000123 (the LaserConfig defaults)
//   lxtr600         Lorvex LXTR600 KTVM00012345
//   itla            Lorvex Photonics ITLA-C KTVN00054321
//   generic         Acme Lasers TL-1 AC123
//   icr, icr40      ICR board LXRB0712 RB0700042, version 3, bias 4159 mV: class 20
//                   (icr40: 3300 mV, class 40); a version 2 board: boardVersion = 2
//                   (lorvex-sim --board-version 2)
//   analog          analog array LXAM820 AM8200007, 24 channels (aaChannels;
//                   lorvex-sim --channels N)
//   analog-voa      the same as LXAM820-VOA-15-15, with a VOA per channel
// All but the LXTR700 carry a release text without a TS field.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "LaserModel.h"
#include "RegisterDevice.h"

namespace sim {

// nullopt for an unknown name.
std::optional<LaserConfig> registerPreset(std::string_view name);
std::span<const std::string_view> registerPresetNames();

// A LaserModel, IcrBoardModel or AnalogArrayModel, by cfg.family.
std::unique_ptr<RegisterDevice> makeRegisterDevice(const LaserConfig& cfg);

}  // namespace sim
