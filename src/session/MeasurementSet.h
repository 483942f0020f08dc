#pragma once
// Which measurement set (and which device tab) fits an identified device.

#include <string_view>

namespace lorvex {
class Parameters;
}

namespace lorvex::session {

enum class MeasurementSet { Laser, ICR, AnalogArray, TextDevice };

// Two rules, because two callers decide from different facts and they disagree on
// odd devices:
//  - ByModel, the connect sequence: the model's prefix, in any case (LXRB07 an ICR
//    board; LXAM, LXDM an analog array). The board answers the registers its model
//    names, whatever its serial says.
//  - ByDeviceType, lorvexctl poll: the DeviceType identification stored, which puts a
//    laser serial (LX70, KTVM, KTVN) before the model and reads the array prefixes
//    case-sensitively, so a script polls the set of the type `identify` printed.
// A text (SCPI) device has no register set under either rule.
enum class SetRule { ByModel, ByDeviceType };
MeasurementSet measurementSet(SetRule rule, bool textDevice, std::string_view model, std::string_view deviceType);

// The same from the store's Model and DeviceType.
MeasurementSet measurementSet(SetRule rule, bool textDevice, const Parameters& p);

}  // namespace lorvex::session
