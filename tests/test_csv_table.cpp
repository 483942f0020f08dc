// The CSV tables' text: quoting, valid UTF-8 whatever the device sent, the comment block,
// the header with units, UTC times and empty cells for readings without an answer.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "Printable.h"
#include "session/CsvTable.h"

namespace csv = lorvex::session::csv;
using lorvex::testing::show;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

csv::WallClock at(long long milliseconds) { return csv::WallClock{std::chrono::milliseconds(milliseconds)}; }

}  // namespace

TEST(CsvTable, FieldsAreQuotedOnlyWhereRfc4180NeedsIt) {
  const struct {
    const char* text;
    const char* field;
  } rows[] = {
      {"power(dBm) [dBm]", "power(dBm) [dBm]"},
      {"", ""},
      {" blank ", " blank "},  // blanks belong to the field
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"lasertemp(C) [\u00b0C]", "lasertemp(C) [\u00b0C]"},
  };
  for (const auto& r : rows) EXPECT_EQ(csv::field(r.text), r.field) << show(r.text);
}

// Readers decode the whole file: one stray byte of a device's text would make pandas
// refuse it. Each byte that starts no well-formed sequence stands alone as U+FFFD.
TEST(CsvTable, TextIsMadeValidUtf8) {
  const struct {
    const char* what;
    std::string text;
    std::string valid;
  } rows[] = {
      {"ASCII", "LX70000123", "LX70000123"},
      {"two, three and four bytes", "\u00b0 \u20ac \U0001F600", "\u00b0 \u20ac \U0001F600"},
      {"Latin-1 degree sign",
       "25\xB0"
       "C",
       "25" + kBad + "C"},
      {"lone continuation byte", "a\x80z", "a" + kBad + "z"},
      {"overlong slash", "\xC0\xAF", kBad + kBad},
      {"overlong three bytes", "\xE0\x80\xAF", kBad + kBad + kBad},
      {"surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
      {"cut at the end", "ok\xE2\x82", "ok" + kBad + kBad},
      {"a lead byte before ASCII", "\xE2x", kBad + "x"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(csv::utf8(r.text), r.valid) << r.what;
    EXPECT_EQ(csv::field(r.text), r.valid) << r.what;
  }
}

TEST(CsvTable, NumbersAreShortAndNoAnswerIsAnEmptyCell) {
  const struct {
    double value;
    const char* cell;
  } rows[] = {
      {0.01 * 1350, "13.5"},  // 13.500000000000002 in binary
      {-10.0, "-10"},
      {0.0, "0"},
      {0.00001 * 65535, "0.65535"},
      {0.00001 * 3, "3e-05"},
      {kNaN, ""},
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& r : rows) EXPECT_EQ(csv::number(r.value), r.cell) << r.value;
  EXPECT_EQ(csv::elapsed(12.3456), "12.346");
  EXPECT_EQ(csv::elapsed(0.0004), "0.000");
}

TEST(CsvTable, TimesAreUtcWithMillisecondsCutNotRounded) {
  const struct {
    long long milliseconds;  // since 1970 UTC
    const char* iso;
  } rows[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1777896207125LL, "2026-05-04T12:03:27.125Z"},
      {1798594425678LL, "2026-12-30T01:33:45.678Z"},
      {1709251199999LL, "2024-02-29T23:59:59.999Z"},  // a leap day's last millisecond
      {1735689600000LL, "2025-01-01T00:00:00.000Z"},
  };
  for (const auto& r : rows) EXPECT_EQ(csv::isoTime(at(r.milliseconds)), r.iso) << r.milliseconds;
  // 874.999 ms is still 874.
  EXPECT_EQ(csv::isoTime(at(1777896207000LL) + std::chrono::microseconds(874999)), "2026-05-04T12:03:27.874Z");
}

TEST(CsvTable, HeaderNamesEachColumnWithItsUnit) {
  const struct {
    std::vector<csv::Column> columns;
    const char* header;
  } rows[] = {
      {{}, "time_iso,elapsed_s\n"},
      {{{"power(dBm)", "dBm"}, {"NOP"}}, "time_iso,elapsed_s,power(dBm) [dBm],NOP\n"},
      {{{"lasertemp(C)", "\u00b0C"}}, "time_iso,elapsed_s,lasertemp(C) [\u00b0C]\n"},
      {{{"Sweep,Offset", "GHz"}}, "time_iso,elapsed_s,\"Sweep,Offset [GHz]\"\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(csv::header(r.columns), r.header);
}

TEST(CsvTable, ARecordHasEmptyCellsForReadingsWithoutAnAnswer) {
  EXPECT_EQ(csv::record(at(1777896207125LL), 0.6774, {0.01 * 1350, kNaN, 25.0, kNaN}),
            "2026-05-04T12:03:27.125Z,0.677,13.5,,25,\n");
  EXPECT_EQ(csv::record(at(0), 1.0, {}), "1970-01-01T00:00:00.000Z,1.000\n");
}

// A value from a device never breaks out of its comment line, and the block is valid UTF-8.
TEST(CsvTable, CommentBlockKeepsEachValueOnItsLine) {
  EXPECT_EQ(csv::commentBlock({}), "");
  EXPECT_EQ(csv::commentBlock({{"serial", "LX70000123"},
                               {"device_model", "LX\nTR\r7\t00\x7F"},
                               {"firmware", "8.0\xFF"},
                               {"port", "/dev/pts/3, COM3"}}),
            "# serial: LX70000123\n"
            "# device_model: LX TR 7 00 \n"
            "# firmware: 8.0" +
                kBad +
                "\n"
                "# port: /dev/pts/3, COM3\n");
}
