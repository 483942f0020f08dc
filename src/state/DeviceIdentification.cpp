#include "state/DeviceIdentification.h"

#include <ctime>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "link/SCPI.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex {

namespace {

using numtext::upper;

bool hasPrefix(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string dropZeros(std::string bytes) {
  std::string out;
  for (char c : bytes)
    if (c != '\0') out += c;
  return out;
}

}  // namespace

long DeviceIdentification::readNumber(int reg, int data) {
  const Reply r = link_.ITLA(reg, data, 0);
  return r.isNumber() ? r.number() : 0;
}

int DeviceIdentification::status() const { return link_.ITLALastError(); }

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

std::string DeviceIdentification::timeStampNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_mday) +
         "-" + std::to_string(tm.tm_hour) + "-" + std::to_string(tm.tm_min) + "-" + std::to_string(tm.tm_sec);
}

void DeviceIdentification::readText(int reg, const char* key, const char* message, bool dropEot) {
  const Reply r = link_.ITLA(reg, 0, 0);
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
  p_.Add_Parameter("Message", message);
}

void DeviceIdentification::readRelease() {
  const Reply r = link_.ITLA(REG_Release, 0, 0);
  const std::string text = r.isBytes() ? dropZeros(r.str()) : std::string();
  if (!r.isBytes() || !validUtf8(text)) {
    p_.Add_Parameter("Release", "Could not Decode");
    return;
  }
  p_.Add_Parameter("Message", "Getting Release");
  const auto fw = text.find("FW");
  if (fw != std::string::npos) {
    std::string firmware = text.substr(fw + 2);
    firmware = firmware.substr(0, firmware.find(':'));
    p_.Add_Parameter("Firmware", firmware);
  }
  const auto ts = text.find("TS");
  if (ts != std::string::npos) {
    std::string field;
    for (char c : text.substr(ts + 2))
      if (c != ' ') field += c;
    field = field.substr(0, field.find(':'));
    const auto dot = field.find('.');
    const auto major = dot == std::string::npos ? std::nullopt : numtext::parseSignedDigits(field.substr(0, dot));
    const auto minor = dot == std::string::npos ? std::nullopt : numtext::parseSignedDigits(field.substr(dot + 1));
    if (!major || !minor) {
      p_.Add_Parameter("Release", "Could not Decode");
      return;
    }
    p_.Add_Parameter("FWTimeStamp", *major * 256 + *minor);
  } else {
    p_.Add_Parameter("FWTimeStamp", 0);
  }
  p_.Add_Parameter("Release", text);
}

void DeviceIdentification::silkProbe() {
  const long speed = readNumber(231);
  const long amplitude = readNumber(REG_Ssweepamp);
  long range = 0;
  link_.ITLA(231, 1000, 1);
  if (status() == ITLA_NOERROR) {
    for (int a = 1; a <= 250; ++a) {
      link_.ITLA(REG_Ssweepamp, a, 1);
      if (status() != ITLA_NOERROR) break;
      range = a;
    }
  }
  // Always put the device back as it was, amplitude first.
  link_.ITLA(REG_Ssweepamp, static_cast<int>(amplitude & 0xFFFF), 1);
  link_.ITLA(231, static_cast<int>(speed & 0xFFFF), 1);
  p_.Add_Parameter("SilkSweepRange", range);
}

void DeviceIdentification::GetDeviceData() {
  p_.Add_Parameter("Message", "Getting information on device");
  p_.Add_Parameter("Interupts", false);

  readText(REG_Mfgr, "Manufacturer", "Getting Manufacturer", false);
  readText(REG_Model, "Model", "Getting Model", false);
  readText(REG_Serial, "Serial", "Getting Serial", true);
  readRelease();

  const std::string type = deviceType(p_.Get_Parameter("Serial").text(), p_.Get_Parameter("Manufacturer").text(),
                                      p_.Get_Parameter("Model").text());
  p_.Add_Parameter("DeviceType", type);
  p_.Add_Parameter("HushAvailable", type == "LXTR700" || type == "LXTR600" || type == "ITLA");

  if (type == "ICR") {
    p_.Add_Parameter("AAChannels", 0);
    p_.Add_Parameter("AAVOA", false);
    const long version = readNumber(159);
    p_.Add_Parameter("ICRversion", status() == ITLA_NOERROR && version > 2 ? version : 2L);
    long mv = readNumber(253, 46086);
    if (mv == 4159) mv = 4000;
    p_.Add_Parameter("ICRPDvoltage", mv / 1000.0);
    p_.Add_Parameter("ICRclass", mv == 3300 ? 40 : 20);
  } else if (type == "AnalogArray") {
    const std::string rest = p_.Get_Parameter("Model").text().substr(4);
    p_.Add_Parameter("AAVOA", rest.find('-') != std::string::npos && rest.find("VOA") != std::string::npos);
    p_.Add_Parameter("AAChannels", 24);
  }

  if (type != "ICR") {
    p_.Add_Parameter("OPSL", readNumber(REG_Opsl));
    p_.Add_Parameter("OPSH", readNumber(REG_Opsh));
    const long lfl1 = readNumber(REG_Lfl1);
    p_.Add_Parameter("LFL1", lfl1);
    const long lfl2 = readNumber(REG_Lfl2);
    p_.Add_Parameter("LFL2", lfl2);
    p_.Add_Parameter("LFL", frequencyFromRegisters(lfl1, lfl2));
    const long lfh1 = readNumber(REG_Lfh1);
    p_.Add_Parameter("LFH1", lfh1);
    const long lfh2 = readNumber(REG_Lfh2);
    p_.Add_Parameter("LFH2", lfh2);
    p_.Add_Parameter("LFH", frequencyFromRegisters(lfh1, lfh2));
    p_.Add_Parameter("FTFR", readNumber(79));
  }

  if (type == "LXTR700" || type == "ITLA") {
    p_.Add_Parameter("SilkSweepAllowed", true);
    p_.Add_Parameter("Message", "Checking Silk Sweep");
    silkProbe();
    p_.Add_Parameter("SilkScanAllowed", false);
    p_.Add_Parameter("SilkJumpAllowed", true);
    link_.ITLA(147, 0, 0);
    p_.Add_Parameter("SilkMeasurement", status() == ITLA_NOERROR);
    link_.ITLA(148, 0, 1);
    p_.Add_Parameter("AnalogOut", status() == ITLA_NOERROR);
  } else {
    p_.Add_Parameter("SilkSweepAllowed", false);
    p_.Add_Parameter("SilkSweepRange", 0);
    p_.Add_Parameter("SilkScanAllowed", false);
    p_.Add_Parameter("SilkJumpAllowed", false);
    p_.Add_Parameter("SilkMeasurement", false);
    p_.Add_Parameter("AnalogOut", false);
  }

  p_.Add_Parameter("TimeStamp", timeStampNow());
  p_.Add_Parameter("Message", "Checking additional device data");
  GetPartialDeviceData();
  p_.Add_Parameter("Message", "Checking OIF compliance");
  checkOIF13();
  p_.Add_Parameter("Message", "");
  p_.Add_Parameter("Interupts", true);
}

void DeviceIdentification::GetPartialDeviceData() {
  const Value kept = p_.Get_Parameter("Interupts");
  p_.Add_Parameter("Interupts", false);
  p_.Add_Parameter("FTF", toSigned16(readNumber(REG_Ftf)));
  const long fcf1 = readNumber(REG_Fcf1);
  p_.Add_Parameter("FCF1", fcf1);
  const long fcf2 = readNumber(REG_Fcf2);
  p_.Add_Parameter("FCF2", fcf2);
  p_.Add_Parameter("FCF", frequencyFromRegisters(fcf1, fcf2));
  p_.Add_Parameter("Channel", readNumber(REG_Channel));
  p_.Add_Parameter("SetPower", readNumber(REG_Power));
  p_.Add_Parameter("Grid", readNumber(REG_Grid));
  p_.Add_Parameter("Interupts", kept);
}

void DeviceIdentification::checkOIF13() {
  bool refused = false;
  for (int reg = 101; reg <= 107; ++reg) {
    link_.ITLA(reg, 0, 0);
    refused = refused || status() == ITLA_EXERROR;
  }
  p_.Add_Parameter("OIF1.3", refused ? "False" : "True");
}

}  // namespace lorvex
