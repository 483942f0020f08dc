#pragma once
// What the DeviceID tab shows: the row set of each device type and the formats
// of its values. No widgets here, so the formats can be checked on their own.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/Value.h"

namespace lorvex {
class Parameters;
}

namespace lorvex::session {

class DeviceTable {
 public:
  enum class Format { Text, YesNo, Fixed };

  struct Row {
    const char* name;  // left column
    const char* key;   // parameter whose value is shown
    Format format;
    int decimals = 0;        // Fixed: digits after the point
    int factorExponent = 0;  // Fixed: the factor as a power of ten (0.01 is -2)
    bool signed16 = false;   // Fixed: a 16-bit two's complement word
  };

  // The laser set for every type but "AnalogArray" and "ICR" (compared exactly).
  static const std::vector<Row>& rowsFor(const std::string& deviceType);

  static std::string format(const Value& value, const Row& row);
  // The stored value in its plain text form; empty for no value.
  static std::string text(const Value& value);
  static std::string yesNo(const Value& value);
  // Truncated toward zero to exactly `decimals` digits, in exact decimal arithmetic.
  // No value when `value` holds no number.
  static std::optional<std::string> fixed(const Value& value, int decimals, int factorExponent, bool signed16);

  // (row name, value text) for each row of the set that `DeviceType` selects.
  static std::vector<std::pair<std::string, std::string>> build(const Parameters& parameters);
};

}  // namespace lorvex::session
