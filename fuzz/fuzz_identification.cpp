// Fuzzes the identification of a register device from its answers: the identity
// strings (manufacturer, model, serial number, release), the numbers and the probes.
// The input is the device's answers (see StreamLink).
//
// Properties: identification always completes with a bounded number of requests and
// hands the polling back; an identity text is "unknown" or the device's text without
// NUL bytes; the device type is the one the stored texts give; the release is decoded
// or says it could not be; and what the type adds is in range.

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/DeviceIdentification.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

#include "FuzzSupport.h"

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;
using lorvex::fuzzing::StreamLink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  StreamLink device(in);
  Parameters p;
  DeviceIdentification(device, p).GetDeviceData();

  // The three texts, the release, ICR or array extras, the ranges, the sweep probe
  // (up to 250 amplitude writes), the partial data and the OIF 1.3 registers.
  require(device.log.size() <= 320, "identification takes a bounded number of requests");
  require(p.Get_Parameter(keys::Interupts).isTrue(), "polling is handed back");
  const std::string manufacturer = p.Get_Parameter(keys::Manufacturer).text();
  const std::string model = p.Get_Parameter(keys::Model).text();
  const std::string serial = p.Get_Parameter(keys::Serial).text();
  for (const std::string* t : {&manufacturer, &model, &serial})
    require(t->find('\0') == std::string::npos, "an identity text holds no NUL byte");
  const std::string type = p.Get_Parameter(keys::DeviceType).text();
  require(type == DeviceIdentification::deviceType(serial, manufacturer, model), "the type the stored texts give");
  require(p.Get_Parameter(keys::HushAvailable).isTrue() == (type == "LXTR700" || type == "LXTR600" || type == "ITLA"),
          "hush mode only for the lasers that have it");
  const Value release = p.Get_Parameter(keys::Release);
  require(release.isText(), "the release is a text");
  // The store keeps texts without their blanks.
  if (release.text() != "CouldnotDecode")
    require(p.Get_Parameter(keys::FWTimeStamp).asInt().has_value(), "a decoded release has a firmware stamp");
  if (type == "ICR") {
    const auto klass = p.Get_Parameter(keys::ICRclass).asInt();
    require(klass == 20 || klass == 40, "an ICR board is class 20 or 40");
    require(p.Get_Parameter(keys::ICRversion).asInt() >= 2, "an ICR board's version is 2 or later");
  }
  if (type == "AnalogArray") require(p.Get_Parameter(keys::AAChannels).asInt() == 24, "an array has 24 channels");
  const auto range = p.Get_Parameter(keys::SilkSweepRange).asInt();
  require(range && *range >= 0 && *range <= 250, "the sweep range is what the probe found");
  return 0;
}
