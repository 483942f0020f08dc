// Which measurement set fits a device: the connect sequence's rule (by model) beside
// lorvexctl poll's (by DeviceType), and where they part.

#include <gtest/gtest.h>

#include "session/MeasurementSet.h"
#include "state/DeviceIdentification.h"

using lorvex::DeviceIdentification;
using lorvex::session::MeasurementSet;
using lorvex::session::measurementSet;
using lorvex::session::SetRule;

TEST(MeasurementSetChoice, EachRuleOnTheDevicesIdentificationMeets) {
  struct Case {
    const char* what;
    const char* serial;
    const char* manufacturer;
    const char* model;
    MeasurementSet byModel, byType;
  } cases[] = {
      {"LXTR700", "LX70000123", "Lorvex", "LXTR700", MeasurementSet::Laser, MeasurementSet::Laser},
      {"ICR board", "RB0700042", "Lorvex", "LXRB0712", MeasurementSet::ICR, MeasurementSet::ICR},
      {"analog array", "AM8200007", "Lorvex", "LXAM820", MeasurementSet::AnalogArray, MeasurementSet::AnalogArray},
      {"LXDM array", "DM1", "Lorvex", "LXDM100", MeasurementSet::AnalogArray, MeasurementSet::AnalogArray},
      {"generic laser", "AC123", "Acme", "TL-1", MeasurementSet::Laser, MeasurementSet::Laser},
      {"short model", "X", "Acme", "LX", MeasurementSet::Laser, MeasurementSet::Laser},
      {"empty model", "", "", "", MeasurementSet::Laser, MeasurementSet::Laser},
      // The model in lower case: the sequence still sees a board; DeviceType reads the
      // ICR prefix in any case but the array prefixes as written.
      {"icr in lower case", "RB07", "Lorvex", "lxrb0712", MeasurementSet::ICR, MeasurementSet::ICR},
      {"array in lower case", "AM82", "Lorvex", "lxam820", MeasurementSet::AnalogArray, MeasurementSet::Laser},
      // A laser serial on a board model: DeviceType names the laser first.
      {"laser serial, board model", "LX70000123", "Lorvex", "LXRB0712", MeasurementSet::ICR, MeasurementSet::Laser},
      {"KTVN serial, array model", "KTVN0001", "Acme", "LXAM820", MeasurementSet::AnalogArray, MeasurementSet::Laser},
  };
  for (const auto& c : cases) {
    const std::string type = DeviceIdentification::deviceType(c.serial, c.manufacturer, c.model);
    EXPECT_EQ(measurementSet(SetRule::ByModel, false, c.model, type), c.byModel) << c.what;
    EXPECT_EQ(measurementSet(SetRule::ByDeviceType, false, c.model, type), c.byType) << c.what << " (" << type << ")";
  }
}

TEST(MeasurementSetChoice, ATextDeviceHasNoRegisterSetUnderEitherRule) {
  for (SetRule rule : {SetRule::ByModel, SetRule::ByDeviceType})
    EXPECT_EQ(measurementSet(rule, true, "LXRB0712", "ICR"), MeasurementSet::TextDevice);
}
