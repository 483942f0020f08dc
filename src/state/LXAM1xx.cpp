/*
 * Questions an LXAM1xx device in text commands, cuts the values out of its replies and stores
 * them, then adds the firmware version that local files offer. GetDeviceDataLXAM1xx drives the
 * sequence: text() and number() each send one command through ask(), and the free functions parse
 * what comes back. A step that yields nothing has already put its reason in failure_, so the
 * sequence just returns false.
 */
#include "state/LXAM1xx.h"

#include <algorithm>

#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"

namespace lorvex {

namespace {

std::string inQuotes(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

}  // namespace

std::optional<std::string> LXAM1xxTextValue(std::string_view reply) {
  const std::size_t blank = reply.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view value = reply.substr(blank + 1);
  // The last character is cut whatever it is. When the first blank ends the reply there is nothing
  // to cut, and remove_suffix on an empty view is undefined; the result is then an empty text,
  // which still counts as a value.
  if (!value.empty()) value.remove_suffix(1);
  return std::string(value);
}

std::optional<std::string> LXAM1xxNumberText(std::string_view reply) {
  auto value = LXAM1xxTextValue(reply);
  if (!value) return std::nullopt;
  const std::size_t blank = value->find(' ');
  // The number must be followed by a blank: "-10.00 dBm" gives "-10.00", while a bare "-10.00"
  // gives no value.
  if (blank == std::string::npos) return std::nullopt;
  return value->substr(0, blank);
}

std::optional<double> LXAM1xxNumberValue(std::string_view reply) {
  const auto text = LXAM1xxNumberText(reply);
  return text ? numtext::parseDecimal(*text) : std::nullopt;
}

FirmwareFileOffer LXAM1xxFirmwareFile(std::vector<std::string> names) {
  // Name order, so that the same folder offers the same version on every system.
  std::sort(names.begin(), names.end());
  const auto it = std::find_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.find("LXAM1xx_TS") != std::string::npos; });
  FirmwareFileOffer offer;
  if (it == names.end()) return offer;
  offer.name = *it;
  // Set ahead of the parsing, so that both early returns below report the file by name instead of
  // passing for NoFile.
  offer.result = FirmwareFileOffer::Result::Unreadable;
  const std::size_t ts = it->find("_TS") + 3;  // present: the name holds "LXAM1xx_TS"
  const std::size_t end = it->find('_', ts);
  if (end == std::string::npos) return offer;
  // For "LXAM1xx_TS120_a.bin" ts is 10 and end is 13, so the three characters "120" are parsed.
  const auto version = numtext::parseWholeNumber(std::string_view(*it).substr(ts, end - ts));
  if (!version) return offer;
  offer.result = FirmwareFileOffer::Result::Offered;
  offer.version = *version;
  return offer;
}

// Returns false so that a bool caller can record the reason and leave in one statement; text() and
// number() ignore the result and return no value.
bool LXAM1xxIdentification::fail(std::string why) {
  failure_ = std::move(why);
  return false;
}

std::optional<std::string> LXAM1xxIdentification::ask(const char* command) {
  const Reply reply = link_.ITLA(std::string(command));
  if (!reply.isText()) {
    fail(std::string("no reply to ") + inQuotes(command) + " (the transaction failed)");
    return std::nullopt;
  }
  return reply.str();
}

std::optional<std::string> LXAM1xxIdentification::text(const char* command) {
  const auto reply = ask(command);
  // ask() has already recorded why; a second fail() here would overwrite it.
  if (!reply) return std::nullopt;
  auto value = LXAM1xxTextValue(*reply);
  if (!value) fail("the reply " + inQuotes(*reply) + " to " + inQuotes(command) + " has no value");
  return value;
}

std::optional<double> LXAM1xxIdentification::number(const char* command) {
  const auto reply = ask(command);
  if (!reply) return std::nullopt;
  const auto value = LXAM1xxNumberValue(*reply);
  if (!value) fail("the reply " + inQuotes(*reply) + " to " + inQuotes(command) + " has no number value");
  return value;
}

bool LXAM1xxIdentification::GetDeviceDataLXAM1xx() {
  failure_.clear();
  // A page that cannot be had offers no lines; the device is identified all the same.
  versions_.LXAM1xxFWCheck();

  const auto serial = text(kSerial);
  if (!serial) return false;
  p_.Add_Parameter(keys::Serialnumber, *serial);
  const auto model = text(kModel);
  if (!model) return false;
  p_.Add_Parameter(keys::Partnumber, *model);

  const std::pair<const char*, const char*> numbers[] = {{kPowerMin, keys::PowerMIN},
                                                         {kPowerMax, keys::PowerMAX},
                                                         {kWavelengthMin, keys::WavelengthMIN},
                                                         {kWavelengthMax, keys::WavelengthMAX},
                                                         {kWavelength, keys::WavelengthActual}};
  for (const auto& [command, key] : numbers) {
    const auto value = number(command);
    if (!value) return false;
    p_.Add_Parameter(key, *value);
  }

  const auto fw = text(kFirmwareVersion);
  if (!fw) return false;
  const auto fwVersion = numtext::parseWholeNumber(*fw);
  if (!fwVersion)
    return fail("the reply to " + inQuotes(kFirmwareVersion) + " holds no whole number: " + inQuotes(*fw));
  p_.Add_Parameter(keys::FWVERSION, *fwVersion);

  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overloads a missing or unreadable folder does not throw: the loop ends and
  // the names gathered so far, perhaps none, are used.
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  const FirmwareFileOffer offer = LXAM1xxFirmwareFile(std::move(names));
  switch (offer.result) {
    case FirmwareFileOffer::Result::NoFile:
      // No file to offer: the device's own version stands in, so both keys hold the same number.
      p_.Add_Parameter(keys::FWVERSIONACTUAL, *fwVersion);
      break;
    case FirmwareFileOffer::Result::Offered:
      p_.Add_Parameter(keys::FWVERSIONACTUAL, offer.version);
      break;
    case FirmwareFileOffer::Result::Unreadable:
      return fail("the firmware file name " + inQuotes(offer.name) + " holds no version between \"_TS\" and \"_\"");
  }

  // Written last, because it tells readers that the values above are complete.
  p_.Add_Parameter(keys::LXAM1xxOPENENED, true);
  return true;
}

}  // namespace lorvex
