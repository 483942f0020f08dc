// The DeviceID table: row sets by device type and the formats of their values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/DeviceTable.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using lorvex::IntList;
using lorvex::Parameters;
using lorvex::Value;
using lorvex::session::DeviceTable;
namespace keys = lorvex::keys;

namespace {

// Walks the row set of the given device type and hands back a reference to the first row with that
// key. The reference points into what rowsFor returns, so that row set has to outlive the call.
const lorvex::session::DeviceTable::Row& rowOf(const std::string& deviceType, const std::string& key) {
  for (const auto& row : lorvex::session::DeviceTable::rowsFor(deviceType))
    if (row.key == key) return row;
  // A key that the type's set lacks ends the test with an exception naming it, so a mistyped case
  // cannot pass by being formatted with some other row.
  throw std::runtime_error("no row " + key);
}

}  // namespace

TEST(DeviceTable, RowSetsByDeviceType) {
  struct Case {
    const char* type;
    std::size_t rows;
    const char* last;
  };
  // The type is matched exactly: "ICR" has its own 7 rows, while "icr" gets the same 19 as the
  // lasers, and so does an empty type.
  const Case cases[] = {
      {"LXTR700", 19, "Analog Out"}, {"LXTR600", 19, "Analog Out"}, {"ITLA", 19, "Analog Out"},
      {"Generic", 19, "Analog Out"}, {"", 19, "Analog Out"},        {"AnalogArray", 9, "VOA included"},
      {"ICR", 7, "Bias Voltage"},    {"icr", 19, "Analog Out"},
  };
  for (const auto& c : cases) {
    const auto& rows = lorvex::session::DeviceTable::rowsFor(c.type);
    // This has to be an ASSERT, because back() and front() below are undefined on an empty row
    // set. A wrong count therefore also ends the test for the cases after it.
    ASSERT_EQ(rows.size(), c.rows) << c.type;
    // The names are C strings, so STREQ compares their characters; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(rows.back().name, c.last) << c.type;
    EXPECT_STREQ(rows.front().name, "Serial Number") << c.type;
  }
}

TEST(DeviceTable, LaserRowsInOrder) {
  const std::vector<std::string> expected = {"Serial Number",       "Partnumber",         "Release",
                                             "Min power (dBm)",     "Max power (dBm)",    "Min frequency (THz)",
                                             "Max frequency (THz)", "Grid (GHz)",         "Channel",
                                             "FTF (MHz)",           "Firmware",           "Timestamp",
                                             "SilkSweepAllowed",    "SilkSweepRange",     "SilkJumpAllowed",
                                             "SilkScanAllowed",     "OIF 1.3 Compatible", "Silk Measurement",
                                             "Analog Out"};
  // Comparing whole vectors checks count, order and spelling at once, and a failure prints both
  // lists.
  std::vector<std::string> names;
  for (const auto& row : lorvex::session::DeviceTable::rowsFor("LXTR700")) names.push_back(row.name);
  EXPECT_EQ(names, expected);
}

// The row carries the format, so the type matters as well as the key: 65486 under OPSL shows
// 654.86 for a laser, but for the analog array it is 65486 - 65536 = -50, hence -0.50.
TEST(DeviceTable, FormatsPerDeviceType) {
  struct Case {
    const char* type;
    const char* key;
    Value value;
    const char* shown;
  };
  // Inputs are picked to tell cutting from rounding: 412.9 gives 4.129 and must show 4.12, where
  // rounding would give 4.13. Small negatives such as -5 check that the sign survives when the
  // whole part is zero.
  const Case cases[] = {
      // Power: count times 0.01, cut to two decimals in exact decimal arithmetic.
      {"LXTR700", keys::OPSL, Value(600), "6.00"},
      {"LXTR700", keys::OPSL, Value(410), "4.10"},
      {"LXTR700", keys::OPSL, Value(5), "0.05"},
      {"LXTR700", keys::OPSL, Value(0), "0.00"},
      {"LXTR700", keys::OPSL, Value(65486), "654.86"},
      {"LXTR700", keys::OPSH, Value(1350), "13.50"},
      {"LXTR700", keys::OPSH, Value(-50), "-0.50"},
      {"LXTR700", keys::OPSH, Value(-5), "-0.05"},
      {"ITLA", keys::OPSL, Value(412.9), "4.12"},
      // The analog array's minimum power is a signed 16-bit word.
      {"AnalogArray", keys::OPSL, Value(65486), "-0.50"},
      {"AnalogArray", keys::OPSL, Value(32767), "327.67"},
      {"AnalogArray", keys::OPSL, Value(32768), "-327.68"},
      {"AnalogArray", keys::OPSL, Value(65535), "-0.01"},
      {"AnalogArray", keys::OPSH, Value(65486), "654.86"},
      // Frequency limits: three decimals, truncated, not rounded.
      {"LXTR700", keys::LFL, Value(191.5), "191.500"},
      {"LXTR700", keys::LFL, Value(191.0006), "191.000"},
      {"LXTR700", keys::LFH, Value(196.2509999), "196.250"},
      {"LXTR700", keys::LFH, Value(196.25), "196.250"},
      {"LXTR700", keys::LFL, Value(191), "191.000"},
      {"LXTR700", keys::LFL, Value(0.1), "0.100"},
      // Grid: count times 0.1, one decimal.
      {"LXTR700", keys::Grid, Value(500), "50.0"},
      {"LXTR700", keys::Grid, Value(125), "12.5"},
      {"LXTR600", keys::Grid, Value(1), "0.1"},
      // Text rows.
      {"LXTR700", keys::Serial, Value("LX123456"), "LX123456"},
      {"LXTR700", keys::Channel, Value(1), "1"},
      {"LXTR700", keys::FTF, Value(-1200), "-1200"},
      {"LXTR700", keys::SilkSweepRange, Value(0), "0"},
      {"LXTR700", keys::Serial, Value(), ""},
      {"ICR", keys::ICRPDvoltage, Value(3.3), "3.3"},
      {"ICR", keys::ICRPDvoltage, Value(4.0), "4.0"},
      {"ICR", keys::ICRversion, Value(2), "2"},
      {"ICR", keys::FWTimeStamp, Value(), ""},
      {"AnalogArray", keys::AAChannels, Value(24), "24"},
      // Yes/no rows, including the flag identification keeps as text.
      {"LXTR700", keys::SilkSweepAllowed, Value(true), "Yes"},
      {"LXTR700", keys::SilkSweepAllowed, Value(false), "No"},
      {"LXTR700", keys::SilkJumpAllowed, Value(), "No"},
      {"LXTR700", keys::OIF1_3, Value("True"), "Yes"},
      {"LXTR700", keys::OIF1_3, Value("False"), "No"},
      {"AnalogArray", keys::AAVOA, Value(true), "Yes"},
      {"AnalogArray", keys::AAVOA, Value(false), "No"},
  };
  for (const auto& c : cases) {
    // The streamed type, key and raw value identify the failing case, since all of them share this
    // one line.
    EXPECT_EQ(lorvex::session::DeviceTable::format(c.value, rowOf(c.type, c.key)), c.shown)
        << c.type << " " << c.key << " " << c.value.toString();
  }
}

TEST(DeviceTable, TextFormOfEachKindOfValue) {
  struct Case {
    Value value;
    const char* shown;
  };
  // A double keeps its ".0", so 4.0 stays distinct from the integer 4. Exponents appear at 1e16
  // and 1e-05, while 0.0001 is still written out. A bool reads "True" here; "Yes" comes only from
  // format with a yes/no row.
  const Case cases[] = {
      {Value(), ""},
      {Value("abc"), "abc"},
      {Value(42), "42"},
      {Value(-7), "-7"},
      {Value(3.3), "3.3"},
      {Value(4.0), "4.0"},
      {Value(-2.5), "-2.5"},
      {Value(0.0001), "0.0001"},
      {Value(1e16), "1e+16"},
      {Value(1e-05), "1e-05"},
      {Value(true), "True"},
      {Value(IntList{1, 2}), "[1, 2]"},
      {Value(191.0006), "191.0006"},
  };
  for (const auto& c : cases) EXPECT_EQ(lorvex::session::DeviceTable::text(c.value), c.shown) << c.shown;
}

TEST(DeviceTable, AFixedRowWithoutANumberShowsWhatItHolds) {
  // OPSL is a two-decimal row, so the checks below show when format scales the value and when it
  // falls back to its plain text.
  const auto& row = rowOf("LXTR700", keys::OPSL);
  EXPECT_EQ(lorvex::session::DeviceTable::format(Value("unknown"), row), "unknown");
  EXPECT_EQ(lorvex::session::DeviceTable::format(Value(), row), "");
  // A number kept as text still counts as a number.
  EXPECT_EQ(lorvex::session::DeviceTable::format(Value("410"), row), "4.10");
}

TEST(DeviceTable, BuildReadsTheStore) {
  Parameters p;
  // The stored device type picks the row set, which is why 7 rows are expected below rather than
  // 19.
  p.Add_Parameter(keys::DeviceType, "ICR");
  p.Add_Parameter(keys::Serial, "ICR0001");
  p.Add_Parameter(keys::ICRPDvoltage, 3.3);
  const auto table = lorvex::session::DeviceTable::build(p);
  // Stops here on a wrong size, because the indexes up to 6 below are not bounds-checked.
  ASSERT_EQ(table.size(), 7u);
  // The extra parentheses keep the commas in the pair's type and braces from splitting the macro's
  // arguments.
  EXPECT_EQ(table[0], (std::pair<std::string, std::string>{"Serial Number", "ICR0001"}));
  EXPECT_EQ(table[6], (std::pair<std::string, std::string>{"Bias Voltage", "3.3"}));
  // Nothing was stored for this row, yet it keeps its place with an empty value, so row positions
  // do not depend on what the store holds.
  EXPECT_EQ(table[1].second, "");
}
