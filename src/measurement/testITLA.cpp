#include "measurement/testITLA.h"

#include <cstddef>
#include <limits>

#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"
#include "measurement/Channels.h"

namespace lorvex {

void testITLA::Run(RegisterLink& link) {
  result_ = link.ITLA(register_, data_, 0);
  status_ = link.ITLALastError();
  polled_ = true;
}

// The limits are in engineering units, so they apply after scaling. A signed raw 65186 with
// modifier 0.01 becomes (65186 - 65536) x 0.01 = -3.5; with powerread's minimum of -20, a raw
// value meaning -60 reads as -20.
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

testITLA channelReading(const channels::Channel& row) {
  const channels::Reading& r = row.reading;
  return registerread(r.reg, r.data, r.modifier, row.name)
      .Signed(r.isSigned)
      .AEA(r.aea)
      .AEAcount(r.word)
      .Min(r.min)
      .Max(r.max);
}

}  // namespace lorvex
