#include "measurement/testITLA.h"

#include <cstddef>
#include <limits>

#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"

namespace lorvex {

void testITLA::Run(RegisterLink& link) {
  result_ = link.ITLA(register_, data_, 0);
  status_ = link.ITLALastError();
}

double testITLA::scaled(long raw) const {
  double value =
      (signed_ && raw > 32767) ? static_cast<double>(raw - 65536) * modifier_ : static_cast<double>(raw) * modifier_;
  if (value > max_) value = max_;
  if (value < min_) value = min_;
  return value;
}

bool testITLA::answered() const {
  if (!result_.has_value() || result_.isText()) return false;
  // 0xFFFF is a device's word (-0.01 in a signed reading) when a reply with status OK
  // brought it; the router's 65535 for a failed transport comes with a failing status.
  if (result_.isNumber()) return result_ != kNoAnswer && (result_ != kTransportError || status_ == ITLA_NOERROR);
  // Bytes: a string read to its end leaves status 0 (a chassis hands it over whole, status
  // AEA); any other status means a read of it failed and the link filled that read's bytes in.
  return aea_ && (status_ == ITLA_NOERROR || status_ == ITLA_AEERROR);
}

double testITLA::Result() const {
  if (!answered()) return std::numeric_limits<double>::quiet_NaN();
  if (!aea_) return scaled(result_.number());
  // A number here is a fresh reading, or a device that gave no string: 0.
  if (!result_.isBytes()) return 0.0;
  const std::string& b = result_.str();
  const auto at = static_cast<std::size_t>(2 * aeacount_);
  if (aeacount_ < 0 || b.size() < at + 2) return 0.0;
  const long word = static_cast<long>(static_cast<unsigned char>(b[at])) * 256 +
                    static_cast<long>(static_cast<unsigned char>(b[at + 1]));
  return scaled(word);
}

testITLA registerread(int reg, int data, double modifier, const std::string& name) {
  return testITLA().Register(reg).Data(data).Modifier(modifier).Name(name);
}

testITLA powerread() { return registerread(REG_Oop, 0, 0.01, "power(dBm)").Signed(true).Min(-20.0); }

testITLA nopread() { return registerread(REG_Nop, 0, 1.0, "NOP"); }

namespace {

testITLA aeaWord(int reg, int word, double modifier, const char* name) {
  return registerread(reg, 0, modifier, name).Signed(true).AEA(true).AEAcount(word);
}

// A detail reading behind the detail register: the LXTR700 has its own selector, scale and name.
struct Detail {
  const char* name;
  int data;
  double modifier;
};

testITLA detail(bool lxtr700, Detail other, Detail lxtr, bool isSigned) {
  const Detail& d = lxtr700 ? lxtr : other;
  return registerread(REG_Debug, d.data, d.modifier, d.name).Signed(isSigned);
}

std::string channelName(const char* prefix, const char* const* names, int count, int channel, const char* unit) {
  const std::string part = (channel >= 0 && channel < count) ? names[channel] : std::to_string(channel);
  return prefix + part + unit;
}

}  // namespace

testITLA gaincurrentread() { return aeaWord(REG_Currents, 1, 0.1, "gaincurrent(mA)"); }
testITLA teccurrentread() { return aeaWord(REG_Currents, 0, 0.1, "TECcurrent(mA)"); }
testITLA sledtempread() { return aeaWord(REG_Temps, 0, 0.01, "lasertemp(C)"); }
testITLA ambienttempread() { return aeaWord(REG_Temps, 1, 0.01, "ambienttemp(C)"); }

testITLA F1Resistance(bool lxtr700) {
  return detail(lxtr700, {"Filter1dT", 0x2800, 0.001}, {"Filter1R", 0x2100, 0.01}, true);
}
testITLA F2Resistance(bool lxtr700) {
  return detail(lxtr700, {"Filter2dT", 0x2801, 0.001}, {"Filter2R", 0x2101, 0.01}, true);
}
testITLA SiBResistance(bool lxtr700) {
  return detail(lxtr700, {"Filter3T", 0x2003, 0.01}, {"Filter3R", 0x2002, 0.01}, false);
}
testITLA F1Power(bool lxtr700) {
  return detail(lxtr700, {"Filter1Power", 0x3000, 0.00001}, {"Filter1Power", 0x3001, 0.00001}, false);
}
testITLA F2Power(bool lxtr700) {
  return detail(lxtr700, {"Filter2Power", 0x3001, 0.00001}, {"Filter2Power", 0x3002, 0.00001}, false);
}
testITLA SiBPower(bool lxtr700) {
  return detail(lxtr700, {"Filter3Temp", 0x3002, 0.001}, {"Filter3Power", 0x3004, 0.00001}, false);
}
testITLA TuneState(bool lxtr700) {
  return detail(lxtr700, {"TuneState", 0x5000, 1.0}, {"TuneState", 0x5000, 1.0}, false);
}

testITLA ICRPDread(int channel) {
  static const char* const names[] = {"XIn", "XIp", "XQn", "XQp", "YIn", "YIp", "YQn", "YQp", "Cath"};
  return registerread(REG_IcrPdCurrent, channel * ICR_CHANNEL_STEP, 0.001,
                      channelName("photodiode_", names, 9, channel, "(mA)"))
      .Min(0.0);
}

testITLA ICRPeak(int channel) {
  static const char* const names[] = {"XI", "XQ", "YI", "YQ"};
  return registerread(REG_IcrPeak, channel * ICR_CHANNEL_STEP, 0.001, channelName("peak_", names, 4, channel, "(V)"))
      .Min(0.0);
}

testITLA ICRTIACurrent(int channel) {
  static const char* const names[] = {"XI", "XQ", "YI", "YQ"};
  return registerread(REG_IcrTiaCurrent, channel, 0.01, channelName("TIAcurrent_", names, 4, channel, "(mA)")).Min(0.0);
}

testITLA channelpowerread(int channel) {
  return registerread(REG_AaPower, channel, 0.01, "power_" + std::to_string(channel) + "(dBm)").Signed(true).Min(-50.0);
}

}  // namespace lorvex
