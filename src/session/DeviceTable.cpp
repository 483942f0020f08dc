/*
 * Turns stored parameters into the label and text pairs of a device's table. build() picks a row
 * list by device type, reads each row's key and passes the value to format(), which writes it as
 * plain text, as Yes or No, or with a fixed number of decimals. Fixed values are held as decimal
 * digits with a power of ten, so scaling only moves the exponent and shortening only drops digits.
 * The row lists are constant, and nothing else is kept between calls.
 */
#include "session/DeviceTable.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "link/NumberText.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::session {

namespace {

using F = DeviceTable::Format;

// The order here is the order of the table. In a Fixed row the numbers are the decimals shown and
// the power of ten applied first: with 2 and -2 a stored 1350 shows as 13.50.
const std::vector<DeviceTable::Row> kLaser = {
    {"Serial Number", keys::Serial, F::Text},
    {"Partnumber", keys::Model, F::Text},
    {"Release", keys::Release, F::Text},
    {"Min power (dBm)", keys::OPSL, F::Fixed, 2, -2},
    {"Max power (dBm)", keys::OPSH, F::Fixed, 2, -2},
    {"Min frequency (THz)", keys::LFL, F::Fixed, 3, 0},
    {"Max frequency (THz)", keys::LFH, F::Fixed, 3, 0},
    {"Grid (GHz)", keys::Grid, F::Fixed, 1, -1},
    {"Channel", keys::Channel, F::Text},
    {"FTF (MHz)", keys::FTF, F::Text},
    {"Firmware", keys::Firmware, F::Text},
    {"Timestamp", keys::FWTimeStamp, F::Text},
    {"SilkSweepAllowed", keys::SilkSweepAllowed, F::YesNo},
    {"SilkSweepRange", keys::SilkSweepRange, F::Text},
    {"SilkJumpAllowed", keys::SilkJumpAllowed, F::YesNo},
    {"SilkScanAllowed", keys::SilkScanAllowed, F::YesNo},
    {"OIF 1.3 Compatible", keys::OIF1_3, F::YesNo},
    {"Silk Measurement", keys::SilkMeasurement, F::YesNo},
    {"Analog Out", keys::AnalogOut, F::YesNo},
};

// The trailing true has the value read as a signed 16-bit number: a stored 65036 means -500 and
// shows as -5.00.
const std::vector<DeviceTable::Row> kAnalogArray = {
    {"Serial Number", keys::Serial, F::Text},
    {"Partnumber", keys::Model, F::Text},
    {"Release", keys::Release, F::Text},
    {"Min power (dBm)", keys::OPSL, F::Fixed, 2, -2, true},
    {"Max power (dBm)", keys::OPSH, F::Fixed, 2, -2},
    {"Channel", keys::Channel, F::Text},
    {"Firmware", keys::Firmware, F::Text},
    {"Number of channels", keys::AAChannels, F::Text},
    {"VOA included", keys::AAVOA, F::YesNo},
};

const std::vector<DeviceTable::Row> kIcr = {
    {"Serial Number", keys::Serial, F::Text},      {"Partnumber", keys::Model, F::Text},
    {"Release", keys::Release, F::Text},           {"Firmware", keys::Firmware, F::Text},
    {"Timestamp", keys::FWTimeStamp, F::Text},     {"HW_Version", keys::ICRversion, F::Text},
    {"Bias Voltage", keys::ICRPDvoltage, F::Text},
};

// A number as digits times a power of ten: value = (negative ? -1 : 1) * digits * 10^exponent.
struct Decimal {
  bool negative = false;
  // Holds neither sign nor point, and may start with zeros; the functions below never return it
  // empty. 13.5 is 135 with exponent -1.
  std::string digits;
  int exponent = 0;
};

Decimal fromInteger(long long n) {
  Decimal d;
  d.negative = n < 0;
  // The negation is done unsigned because the lowest long long has no positive counterpart, and
  // negating it as signed would overflow.
  const unsigned long long magnitude = d.negative ? 0ULL - static_cast<unsigned long long>(n) : n;
  d.digits = std::to_string(magnitude);
  return d;
}

// The shortest decimal digits that read back as `x`: the decimal a person typed or
// a division produced, not the binary fraction's full expansion.
std::optional<Decimal> fromReal(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  Decimal d;
  std::size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  const auto e = s.find('e');
  for (; i < e; ++i)
    if (s[i] != '.') d.digits += s[i];
  const int sciExponent = numtext::parseLeadingInt(std::string_view(s).substr(e + 1)).value_or(0);
  // The scientific exponent belongs to the first digit, the one kept here to the last: 1.35e-02
  // has the digits 135 and the exponent -2 - 2 = -4.
  d.exponent = sciExponent - static_cast<int>(d.digits.size() - 1);
  return d;
}

// A text that is plainly a decimal number ("410", "-0.5").
std::optional<Decimal> fromText(const std::string& s) {
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  bool point = false;
  int fraction = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && !point) {
      point = true;
    } else if (s[i] >= '0' && s[i] <= '9') {
      d.digits += s[i];
      if (point) ++fraction;
    } else {
      // Blanks, units and exponent notation such as 1e3 all end here; format() then shows the text
      // as it was stored.
      return std::nullopt;
    }
  }
  // Catches the empty text and a lone sign or point, which pass the loop without a digit.
  if (d.digits.empty()) return std::nullopt;
  d.exponent = -fraction;
  return d;
}

bool allZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

// Fixed notation with exactly `decimals` digits after the point, cut toward zero.
std::string truncated(const Decimal& d, int decimals) {
  std::string whole;
  std::string fraction;
  if (d.exponent >= 0) {
    whole = d.digits + std::string(d.exponent, '0');
  } else {
    const std::size_t k = static_cast<std::size_t>(-d.exponent);
    if (d.digits.size() > k) {
      whole = d.digits.substr(0, d.digits.size() - k);
      fraction = d.digits.substr(d.digits.size() - k);
    } else {
      // All digits lie behind the point, so zeros fill the gap: digits 5 with exponent -3 give the
      // fraction 005.
      whole = "0";
      fraction = std::string(k - d.digits.size(), '0') + d.digits;
    }
  }
  const auto firstDigit = whole.find_first_not_of('0');
  whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);
  // Both cuts and pads, and never rounds: with two decimals 13.509 and 13.5 each become 13.50.
  fraction.resize(static_cast<std::size_t>(decimals), '0');
  // A value cut down to zero shows no sign.
  const bool sign = d.negative && !(allZero(whole) && allZero(fraction));
  return (sign ? "-" : "") + whole + (decimals > 0 ? "." + fraction : "");
}

// The shortest form of a real, as people write it: fixed notation with at least one
// decimal, or scientific for very large and very small magnitudes.
std::string realText(double x) {
  const auto d = fromReal(x);
  if (!d) return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  const int sciExponent = d->exponent + static_cast<int>(d->digits.size()) - 1;
  const std::string sign = d->negative ? "-" : "";
  // 0.0001 still appears in fixed notation, while 0.00001 becomes 1e-05, its exponent padded to
  // two digits.
  if (sciExponent < -4 || sciExponent >= 16) {
    std::string mantissa = d->digits.substr(0, 1);
    if (d->digits.size() > 1) mantissa.append(".").append(d->digits, 1);
    const std::string exp = std::to_string(std::abs(sciExponent));
    return sign + mantissa + "e" + (sciExponent < 0 ? "-" : "+") + (exp.size() < 2 ? "0" : "") + exp;
  }
  // As many decimals as there are digits behind the point, so truncated() drops nothing here; a
  // whole number gets one zero, 5 showing as 5.0.
  const int decimals = d->exponent < 0 ? -d->exponent : 1;
  return truncated(*d, decimals);
}

}  // namespace

// Any type other than the two named gets the laser's rows, an empty one included.
const std::vector<DeviceTable::Row>& DeviceTable::rowsFor(const std::string& deviceType) {
  if (deviceType == "AnalogArray") return kAnalogArray;
  if (deviceType == "ICR") return kIcr;
  return kLaser;
}

std::string DeviceTable::text(const Value& value) {
  if (!value.has_value()) return {};
  if (value.isReal()) return realText(*value.asNumber());
  return value.toString();
}

std::string DeviceTable::yesNo(const Value& value) {
  // Identification keeps some flags as the texts "True" and "False".
  if (value.isTrue() || value.text() == "True") return "Yes";
  // Flags stored as numbers count only when exactly 1, whether integer or real.
  if (value.isNumber() && *value.asNumber() == 1.0) return "Yes";
  return "No";
}

// Returns no value when there is no finite number to show, which lets format() fall back to
// text(). The 16-bit sign is settled before the scaling, since the limit of 32767 applies to the
// stored number.
std::optional<std::string> DeviceTable::fixed(const Value& value, int decimals, int factorExponent, bool signed16) {
  std::optional<Decimal> d;
  if (value.isInt()) {
    long long n = *value.asInt();
    if (signed16 && n > 32767) n -= 65536;
    d = fromInteger(n);
  } else if (value.isReal()) {
    double x = *value.asNumber();
    // The limit lies halfway between 32767, the highest positive reading, and 32768, which stands
    // for -32768.
    if (signed16 && x > 32767.5) x -= 65536.0;
    d = fromReal(x);
  } else if (value.isText()) {
    d = fromText(value.text());
    if (d && signed16) {
      const double x = numtext::parseDecimal(value.text()).value_or(0.0);
      // Only a text above the limit is rebuilt from a double; any other keeps the digits exactly
      // as stored.
      if (x > 32767.5) d = fromReal(x - 65536.0);
    }
  }
  if (!d) return std::nullopt;
  // Scaling without a division: 1350 with factor exponent -2 keeps its digits and gives 13.50, so
  // no binary error can pull a digit down when the rest is cut.
  d->exponent += factorExponent;
  return truncated(*d, decimals);
}

std::string DeviceTable::format(const Value& value, const Row& row) {
  switch (row.format) {
    case Format::Text:
      return text(value);
    case Format::YesNo:
      return yesNo(value);
    case Format::Fixed:
      // A key without a number shows what it holds, so the table still completes.
      return fixed(value, row.decimals, row.factorExponent, row.signed16).value_or(text(value));
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> DeviceTable::build(const Parameters& parameters) {
  std::vector<std::pair<std::string, std::string>> table;
  // The temporary type text is gone once the loop starts. That does no harm because rowsFor()
  // returns a reference to one of the constant lists, and it must go on doing so. Every row gives
  // an entry, even when its key holds nothing, so the number of entries depends on the device type
  // alone.
  for (const Row& row : rowsFor(parameters.Get_Parameter(keys::DeviceType).text()))
    table.emplace_back(row.name, format(parameters.Get_Parameter(row.key), row));
  return table;
}

}  // namespace lorvex::session
