#pragma once
// An in-process simulated register device and the store its identification leaves, as a
// connect does: the limits, the settings at start, the model and serial; Connected set.

#include <memory>

#include "LaserModel.h"
#include "Presets.h"
#include "SimLaserLink.h"
#include "session/StartupParameters.h"
#include "state/DeviceIdentification.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::testing {

struct IdentifiedSimLaser {
  explicit IdentifiedSimLaser(const sim::LaserConfig& cfg = {})
      : device(sim::makeRegisterDevice(cfg)), link(*device, true) {
    session::addStartupParameters(parameters);
    DeviceIdentification(link, parameters).GetDeviceData();
    parameters.Add_Parameter(keys::Connected, true);
  }
  // A laser profile's model (not for an ICR board or an analog array).
  sim::LaserModel& laser() { return static_cast<sim::LaserModel&>(*device); }

  std::unique_ptr<sim::RegisterDevice> device;
  SimLaserLink link;
  Parameters parameters;
};

}  // namespace lorvex::testing
