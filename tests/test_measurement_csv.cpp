// Measurement rows as CSV: quoting, cells, and the local ISO 8601 time with its offset.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "Env.h"
#include "Printable.h"
#include "measurement/MeasurementCsv.h"

using lorvex::MeasurementCsv;
using lorvex::testing::show;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 2026-05-04T12:03:27.125Z
const MeasurementCsv::WallClock kInstant{std::chrono::milliseconds(1777896207125LL)};

// The zone for localtime while it lives; POSIX rules need no zone files.
class LocalZone {
 public:
  explicit LocalZone(const char* rule) {
    if (const char* tz = std::getenv("TZ")) before_ = tz;
    set(rule);
  }
  ~LocalZone() { set(before_ ? before_->c_str() : nullptr); }

 private:
  static void set(const char* rule) {
    rule ? lorvex::testing::setEnv("TZ", rule) : lorvex::testing::unsetEnv("TZ");
    tzset();
  }
  std::optional<std::string> before_;
};

}  // namespace

TEST(MeasurementCsv, FieldsAreQuotedOnlyWhereRfc4180NeedsIt) {
  const struct {
    const char* text;
    const char* field;
  } rows[] = {
      {"power(dBm)", "power(dBm)"},
      {"", ""},
      {" blank ", " blank "},  // blanks belong to the field
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const auto& r : rows) EXPECT_EQ(MeasurementCsv::field(r.text), r.field) << show(r.text);
}

TEST(MeasurementCsv, NumbersAreShortAndNoAnswerIsAnEmptyCell) {
  const struct {
    double value;
    const char* cell;
  } rows[] = {
      {0.01 * 1350, "13.5"},  // 13.500000000000002 in binary
      {-10.0, "-10"},         {0.0, "0"}, {0.00001 * 65535, "0.65535"},
      {0.00001 * 3, "3e-05"}, {kNaN, ""}, {std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& r : rows) EXPECT_EQ(MeasurementCsv::number(r.value), r.cell) << r.value;
}

TEST(MeasurementCsv, ARecordFollowsTheHeaderByName) {
  LocalZone utc("UTC0");
  const MeasurementCsv csv({"power(dBm)", "NOP", "Sweep,Offset"});
  EXPECT_EQ(csv.header(), "time(s),wallclock,power(dBm),NOP,\"Sweep,Offset\"\n");
  // Runtime is no column; NOP got no answer; the last column is missing from the row.
  EXPECT_EQ(csv.record(12.3456, kInstant, {{"Runtime", 12.3}, {"NOP", kNaN}, {"power(dBm)", 0.01 * 1350}}),
            "12.346,2026-05-04T12:03:27.125+00:00,13.5,,\n");
}

TEST(MeasurementCsv, WallClockIsLocalTimeWithItsOffset) {
  const struct {
    const char* zone;  // POSIX: the offset west of UTC
    const char* time;
  } rows[] = {
      {"UTC0", "2026-05-04T12:03:27.125+00:00"},      {"IST-05:30", "2026-05-04T17:33:27.125+05:30"},
      {"NST+03:30", "2026-05-04T08:33:27.125-03:30"}, {"XYZ+12", "2026-05-04T00:03:27.125-12:00"},
      {"XYZ-13", "2026-05-05T01:03:27.125+13:00"},  // past midnight: the next day
  };
  for (const auto& r : rows) {
    LocalZone zone(r.zone);
    EXPECT_EQ(MeasurementCsv::isoTime(kInstant), r.time) << r.zone;
  }
  LocalZone utc("UTC0");
  // Milliseconds are cut, never rounded up into the next second.
  EXPECT_EQ(MeasurementCsv::isoTime(kInstant + std::chrono::microseconds(874999)), "2026-05-04T12:03:27.999+00:00");
}
