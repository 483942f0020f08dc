/*
 * Sorts a device into a measurement set by its exact type or its model prefix; whatever matches
 * nothing falls through to Laser.
 */
#include "session/MeasurementSet.h"

#include <string>

#include "link/NumberText.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::session {

MeasurementSet measurementSet(SetRule rule, bool textDevice, std::string_view model, std::string_view deviceType) {
  if (textDevice) return MeasurementSet::TextDevice;
  if (rule == SetRule::ByDeviceType) {
    if (deviceType == "ICR") return MeasurementSet::ICR;
    if (deviceType == "AnalogArray") return MeasurementSet::AnalogArray;
    return MeasurementSet::Laser;
  }
  // Cutting to six characters and raising the case first means "lxam12-x" is tested as "LXAM12". A
  // shorter or empty model is compared as it is.
  const std::string prefix = numtext::upper(std::string(model.substr(0, 6)));
  if (prefix == "LXRB07") return MeasurementSet::ICR;
  if (prefix.rfind("LXAM", 0) == 0 || prefix.rfind("LXDM", 0) == 0) return MeasurementSet::AnalogArray;
  return MeasurementSet::Laser;
}

MeasurementSet measurementSet(SetRule rule, bool textDevice, const Parameters& p) {
  return measurementSet(rule, textDevice, p.Get_Parameter(keys::Model).toString(),
                        p.Get_Parameter(keys::DeviceType).toString());
}

}  // namespace lorvex::session
