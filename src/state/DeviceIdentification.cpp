/*
 * Asks a connected device who it is and what it can do, register by register, and writes the
 * answers to the parameter store. GetDeviceData does the full pass: the identity texts come first
 * because the device type is derived from them, and the type then decides which limits and
 * features are queried. It ends with the current settings, which GetPartialDeviceData can also
 * refresh alone, and a check for further registers. Requests go through ask, which counts those
 * left unanswered, and status() speaks only of the latest request, so it has to be read before the
 * next one.
 */
#include "state/DeviceIdentification.h"

#include <ctime>

#include "link/ITLAConstants.h"
#include "link/LogFileName.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "link/SCPI.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex {

namespace {

using numtext::upper;

// Case matters here, and a text shorter than the prefix does not match.
bool hasPrefix(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Removes zero bytes wherever they stand, not just padding at the end.
std::string dropZeros(std::string bytes) {
  std::string out;
  for (char c : bytes)
    if (c != '\0') out += c;
  return out;
}

}  // namespace

Reply DeviceIdentification::ask(int reg, int data, int rw) {
  Reply r = link_.ITLA(reg, data, rw);
  // 65535 is also a register's value; only with a failed status is it the router's sentinel.
  if (!r.has_value() || r == kNoAnswer || (r == kTransportError && status() != ITLA_NOERROR)) ++unanswered_;
  return r;
}

// A reply that is not a number becomes 0, which looks the same as a register holding 0; a caller
// that must tell them apart checks status() right after.
long DeviceIdentification::readNumber(int reg, int data) {
  const Reply r = ask(reg, data, 0);
  return r.isNumber() ? r.number() : 0;
}

int DeviceIdentification::status() const { return link_.ITLALastError(); }

// The serial's first four characters are tested before the model, so a known serial wins. Serial
// "ktvm12" from "Lorvex Inc" gives LXTR600, but from another maker Generic, whatever the model
// says. The LXAM and LXDM prefixes must be in capitals, while the other comparisons ignore case.
std::string DeviceIdentification::deviceType(const std::string& serial, const std::string& manufacturer,
                                             const std::string& model) {
  const std::string s = upper(serial.substr(0, 4));
  const bool lorvex = upper(manufacturer.substr(0, 6)) == "LORVEX";
  if (s == "LX70") return "LXTR700";
  if (s == "KTVM") return lorvex ? "LXTR600" : "Generic";
  if (s == "KTVN") return lorvex ? "ITLA" : "Generic";
  if (model.size() >= 6 && upper(model.substr(0, 6)) == "LXRB07") return "ICR";
  if (hasPrefix(model, "LXAM") || hasPrefix(model, "LXDM")) return "AnalogArray";
  return "Generic";
}

// The log files' form, so that a file started past a size cap is named as the first one.
std::string DeviceIdentification::timeStampNow() { return fileTimeStamp(std::time(nullptr)); }

// Stores the text under key, or "unknown" when the reply is not bytes or not valid UTF-8; the
// progress message is set only on success. With dropEot, 0x04 bytes go from both ends, while any
// inside the text stay.
void DeviceIdentification::readText(int reg, const char* key, const char* message, bool dropEot) {
  const Reply r = ask(reg, 0, 0);
  if (!r.isBytes()) {
    p_.Add_Parameter(key, "unknown");
    return;
  }
  std::string bytes = r.str();
  if (dropEot) {
    while (!bytes.empty() && bytes.front() == '\x04') bytes.erase(bytes.begin());
    while (!bytes.empty() && bytes.back() == '\x04') bytes.pop_back();
  }
  bytes = dropZeros(bytes);
  if (!validUtf8(bytes)) {
    p_.Add_Parameter(key, "unknown");
    return;
  }
  p_.Add_Parameter(key, bytes);
  p_.Add_Parameter(keys::Message, message);
}

void DeviceIdentification::readRelease() {
  const Reply r = ask(REG_Release, 0, 0);
  const std::string text = r.isBytes() ? dropZeros(r.str()) : std::string();
  if (!r.isBytes() || !validUtf8(text)) {
    p_.Add_Parameter(keys::Release, "Could not Decode");
    return;
  }
  p_.Add_Parameter(keys::Message, "Getting Release");
  // The firmware runs from behind "FW" to the next colon, or to the end without one:
  // "FW1.2.3:TS5.18" gives "1.2.3".
  const auto fw = text.find("FW");
  if (fw != std::string::npos) {
    std::string firmware = text.substr(fw + 2);
    firmware = firmware.substr(0, firmware.find(':'));
    p_.Add_Parameter(keys::Firmware, firmware);
  }
  const auto ts = text.find("TS");
  if (ts != std::string::npos) {
    std::string field;
    for (char c : text.substr(ts + 2))
      if (c != ' ') field += c;
    // The field must be two numbers around a dot, packed as major * 256 + minor: "5.18" gives 5 *
    // 256 + 18 = 1298. If that fails, Release reads "Could not Decode", though Firmware has
    // already been stored.
    field = field.substr(0, field.find(':'));
    const auto dot = field.find('.');
    const auto major = dot == std::string::npos ? std::nullopt : numtext::parseSignedDigits(field.substr(0, dot));
    const auto minor = dot == std::string::npos ? std::nullopt : numtext::parseSignedDigits(field.substr(dot + 1));
    if (!major || !minor) {
      p_.Add_Parameter(keys::Release, "Could not Decode");
      return;
    }
    p_.Add_Parameter(keys::FWTimeStamp, *major * 256 + *minor);
  } else {
    p_.Add_Parameter(keys::FWTimeStamp, 0);
  }
  p_.Add_Parameter(keys::Release, text);
}

// Finds the largest sweep amplitude the device accepts by writing 1, 2, 3 and so on until one is
// refused: a refusal at 101 gives a range of 100. Speed and amplitude are read beforehand because
// the probe overwrites both. If the trial speed is refused, the range stays 0.
void DeviceIdentification::silkProbe() {
  const long speed = readNumber(REG_Ssweepspeed);
  const long amplitude = readNumber(REG_Ssweepamp);
  long range = 0;
  ask(REG_Ssweepspeed, 1000, 1);
  if (status() == ITLA_NOERROR) {
    for (int a = 1; a <= 250; ++a) {
      ask(REG_Ssweepamp, a, 1);
      if (status() != ITLA_NOERROR) break;
      range = a;
    }
  }
  // Always put the device back as it was, amplitude first.
  ask(REG_Ssweepamp, static_cast<int>(amplitude & 0xFFFF), 1);
  ask(REG_Ssweepspeed, static_cast<int>(speed & 0xFFFF), 1);
  p_.Add_Parameter(keys::SilkSweepRange, range);
}

void DeviceIdentification::GetDeviceData() {
  // The count starts afresh for each full pass; GetPartialDeviceData does not reset it and adds to
  // it.
  unanswered_ = 0;
  p_.Add_Parameter(keys::Message, "Getting information on device");
  p_.Add_Parameter(keys::Interupts, false);

  readText(REG_Mfgr, keys::Manufacturer, "Getting Manufacturer", false);
  readText(REG_Model, keys::Model, "Getting Model", false);
  readText(REG_Serial, keys::Serial, "Getting Serial", true);
  readRelease();

  // Built from the stored texts, so the three reads above must come first; one that failed takes
  // part as "unknown".
  const std::string type =
      deviceType(p_.Get_Parameter(keys::Serial).text(), p_.Get_Parameter(keys::Manufacturer).text(),
                 p_.Get_Parameter(keys::Model).text());
  p_.Add_Parameter(keys::DeviceType, type);
  p_.Add_Parameter(keys::HushAvailable, type == "LXTR700" || type == "LXTR600" || type == "ITLA");

  if (type == "ICR") {
    p_.Add_Parameter(keys::AAChannels, 0);
    p_.Add_Parameter(keys::AAVOA, false);
    const long version = readNumber(REG_IcrVersion);
    // The version is never stored below 2: a reply of 3 is kept, while 1 or a failed read becomes
    // 2.
    p_.Add_Parameter(keys::ICRversion, status() == ITLA_NOERROR && version > 2 ? version : 2L);
    long mv = readNumber(REG_Debug, DEBUG_IcrPdVoltage);
    // A reading of 4159 is taken as 4000 before it is scaled, so 4 is stored. Only exactly 3300
    // gives class 40; anything else, also the 0 of a failed read, gives 20.
    if (mv == 4159) mv = 4000;
    p_.Add_Parameter(keys::ICRPDvoltage, mv / 1000.0);
    p_.Add_Parameter(keys::ICRclass, mv == 3300 ? 40 : 20);
  } else if (type == "AnalogArray") {
    // The type AnalogArray requires a four-letter model prefix, so substr(4) has at least that
    // much to skip. Both a "-" and "VOA" must follow: "LXAM-VOA" qualifies, "LXAMVOA" does not.
    const std::string rest = p_.Get_Parameter(keys::Model).text().substr(4);
    p_.Add_Parameter(keys::AAVOA, rest.find('-') != std::string::npos && rest.find("VOA") != std::string::npos);
    p_.Add_Parameter(keys::AAChannels, 24);
  }

  // Both raw register halves are stored beside the combined frequency. For an ICR these limit keys
  // are not written at all.
  if (type != "ICR") {
    p_.Add_Parameter(keys::OPSL, readNumber(REG_Opsl));
    p_.Add_Parameter(keys::OPSH, readNumber(REG_Opsh));
    const long lfl1 = readNumber(REG_Lfl1);
    p_.Add_Parameter(keys::LFL1, lfl1);
    const long lfl2 = readNumber(REG_Lfl2);
    p_.Add_Parameter(keys::LFL2, lfl2);
    p_.Add_Parameter(keys::LFL, frequencyFromRegisters(lfl1, lfl2));
    const long lfh1 = readNumber(REG_Lfh1);
    p_.Add_Parameter(keys::LFH1, lfh1);
    const long lfh2 = readNumber(REG_Lfh2);
    p_.Add_Parameter(keys::LFH2, lfh2);
    p_.Add_Parameter(keys::LFH, frequencyFromRegisters(lfh1, lfh2));
    p_.Add_Parameter(keys::FTFR, readNumber(REG_Ftfr));
  }

  if (type == "LXTR700" || type == "ITLA") {
    p_.Add_Parameter(keys::SilkSweepAllowed, true);
    p_.Add_Parameter(keys::Message, "Checking Silk Sweep");
    silkProbe();
    p_.Add_Parameter(keys::SilkScanAllowed, false);
    p_.Add_Parameter(keys::SilkJumpAllowed, true);
    // Only the status matters here; the value read is dropped.
    ask(REG_Silkmeasure, 0, 0);
    p_.Add_Parameter(keys::SilkMeasurement, status() == ITLA_NOERROR);
    // This one is a write of 0, not a read, so it changes the register on a device that accepts
    // it.
    ask(REG_Analogout, 0, 1);
    p_.Add_Parameter(keys::AnalogOut, status() == ITLA_NOERROR);
  } else {
    // Written out even though nothing was asked, so that answers from a device identified earlier
    // do not linger in the store.
    p_.Add_Parameter(keys::SilkSweepAllowed, false);
    p_.Add_Parameter(keys::SilkSweepRange, 0);
    p_.Add_Parameter(keys::SilkScanAllowed, false);
    p_.Add_Parameter(keys::SilkJumpAllowed, false);
    p_.Add_Parameter(keys::SilkMeasurement, false);
    p_.Add_Parameter(keys::AnalogOut, false);
  }

  p_.Add_Parameter(keys::TimeStamp, timeStampNow());
  p_.Add_Parameter(keys::Message, "Checking additional device data");
  // Interupts is still false at this point and is put back as false, so it turns true only at the
  // very end of the pass.
  GetPartialDeviceData();
  p_.Add_Parameter(keys::Message, "Checking OIF compliance");
  checkOIF13();
  p_.Add_Parameter(keys::Message, "");
  p_.Add_Parameter(keys::Interupts, true);
}

void DeviceIdentification::GetPartialDeviceData() {
  // The flag is restored rather than set to true, because GetDeviceData calls this while it holds
  // the flag at false.
  const Value kept = p_.Get_Parameter(keys::Interupts);
  p_.Add_Parameter(keys::Interupts, false);
  // The fine tune is stored signed, while Grid below is stored as read, so users of Grid have to
  // convert it themselves.
  p_.Add_Parameter(keys::FTF, toSigned16(readNumber(REG_Ftf)));
  const long fcf1 = readNumber(REG_Fcf1);
  p_.Add_Parameter(keys::FCF1, fcf1);
  const long fcf2 = readNumber(REG_Fcf2);
  p_.Add_Parameter(keys::FCF2, fcf2);
  p_.Add_Parameter(keys::FCF, frequencyFromRegisters(fcf1, fcf2));
  p_.Add_Parameter(keys::Channel, readNumber(REG_Channel));
  p_.Add_Parameter(keys::SetPower, readNumber(REG_Power));
  p_.Add_Parameter(keys::Grid, readNumber(REG_Grid));
  p_.Add_Parameter(keys::Interupts, kept);
}

// Reads each register from REG_ChannelH to REG_Lgrid2 and stores "False" once one of them ends in
// an execution error; other error codes do not count. The result is text, not a bool like most
// flags here.
void DeviceIdentification::checkOIF13() {
  bool refused = false;
  for (int reg = REG_ChannelH; reg <= REG_Lgrid2; ++reg) {
    ask(reg, 0, 0);
    refused = refused || status() == ITLA_EXERROR;
  }
  p_.Add_Parameter(keys::OIF1_3, refused ? "False" : "True");
}

}  // namespace lorvex
