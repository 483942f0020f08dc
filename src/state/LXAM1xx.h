#pragma once
// Identification of an LXAM1xx text device: who it is, its ranges and settings,
// its firmware version and the one offered for update, into the parameter store.
//
// A reply is a head, one blank, the value and a final ";" ("POWER:MIN -10.00 dBm;").
// Its text value is everything after the first blank less the last character
// ("-10.00 dBm"); its number value is the text value up to its first blank (-10.0).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

class Parameters;
class RegisterLink;
class VersionCheck;

// No value for a reply without a blank.
std::optional<std::string> LXAM1xxTextValue(std::string_view reply);
// The number as written ("-10.00"); no value when the text value has no blank.
std::optional<std::string> LXAM1xxNumberText(std::string_view reply);
// The number value; no value when it is missing or not a decimal number (numtext::parseDecimal).
std::optional<double> LXAM1xxNumberValue(std::string_view reply);

// The version that local firmware files offer: the first name (in name order) that
// holds "LXAM1xx_TS" gives the number between its first "_TS" and the next "_".
struct FirmwareFileOffer {
  enum class Result { NoFile, Offered, Unreadable } result = Result::NoFile;
  long long version = 0;
  std::string name;
};
FirmwareFileOffer LXAM1xxFirmwareFile(std::vector<std::string> names);

class LXAM1xxIdentification {
 public:
  // `folder` is where firmware files are looked for: the working directory.
  LXAM1xxIdentification(RegisterLink& link, Parameters& parameters, VersionCheck& versions,
                        std::filesystem::path folder = ".")
      : link_(link), p_(parameters), versions_(versions), folder_(std::move(folder)) {}

  // Fetches the firmware lines, asks the device, and sets LXAM1xxOPENENED at the end.
  // False when a reply could not be read or a firmware file name gives no version:
  // what was stored before stays, LXAM1xxOPENENED is not set.
  bool GetDeviceDataLXAM1xx();

  // Why the last identification stopped (empty after a success).
  const std::string& failure() const { return failure_; }

  // The commands, in the order they are sent.
  static constexpr const char* kSerial = ":SYSTEM:CONFIG:SERIAL ?;";
  static constexpr const char* kModel = ":SYSTEM:CONFIG:MODEL ?;";
  static constexpr const char* kPowerMin = ":SYSTEM:POWER:MIN;";
  static constexpr const char* kPowerMax = ":SYSTEM:POWER:MAX;";
  static constexpr const char* kWavelengthMin = ":SYSTEM:WAVELENGTH:MIN;";
  static constexpr const char* kWavelengthMax = ":SYSTEM:WAVELENGTH:MAX;";
  static constexpr const char* kWavelength = ":SYSTEM:WAVELENGTH ?;";
  static constexpr const char* kFirmwareVersion = ":SYSTEM:CONFIG:FWVERSION ?;";

 private:
  std::optional<std::string> ask(const char* command);
  std::optional<std::string> text(const char* command);
  std::optional<double> number(const char* command);
  bool fail(std::string why);

  RegisterLink& link_;
  Parameters& p_;
  VersionCheck& versions_;
  std::filesystem::path folder_;
  std::string failure_;
};

}  // namespace lorvex
