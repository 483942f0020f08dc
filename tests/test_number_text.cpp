// Numbers in text: each reader's rule as a table, the odd rows commented, then the
// fixed-point writer and upper case.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Printable.h"
#include "link/NumberText.h"

namespace {

using namespace std::string_literals;
using lorvex::testing::show;
namespace nt = lorvex::numtext;

template <class T>
struct Row {
  std::string text;
  std::optional<T> expected;
};

template <class T, class Parse>
void expectRows(const char* what, Parse parse, const std::vector<Row<T>>& rows) {
  for (const Row<T>& r : rows) EXPECT_EQ(parse(r.text), r.expected) << what << ": \"" << show(r.text) << '"';
}

const std::string kLongMax = std::to_string(std::numeric_limits<long>::max());
const std::string kLongMin = std::to_string(std::numeric_limits<long>::min());
constexpr long kLongMaxValue = std::numeric_limits<long>::max();
constexpr long kLongMinValue = std::numeric_limits<long>::min();

// One past a limit written in decimal: the last digit of a ...7 or ...8 limit goes up by one.
std::string pastLimit(std::string limit) {
  ++limit.back();
  return limit;
}

}  // namespace

TEST(NumberText, CLongFollowsStrtolOverTheWholeText) {
  auto base10 = [](const std::string& t) { return nt::parseCLong(t, 10); };
  expectRows<long>("base 10", base10,
                   {
                       {"42", 42},
                       {"-42", -42},
                       {"+7", 7},
                       {" \t\n\v\f\r12", 12},  // any C white space in front
                       {"007", 7},             // leading zeros stay decimal in base 10
                       {kLongMax, kLongMaxValue},
                       {kLongMin, kLongMinValue},
                       {pastLimit(kLongMax), std::nullopt},  // overflow
                       {pastLimit(kLongMin), std::nullopt},
                       {"12 ", std::nullopt},  // nothing may follow, not even white space
                       {"", std::nullopt},
                       {" ", std::nullopt},
                       {"-", std::nullopt},
                       {"+-1", std::nullopt},
                       {"- 1", std::nullopt},   // the sign sticks to the digits
                       {"0x10", std::nullopt},  // base 10: a 0 with an x after it
                       {"5\0"s, std::nullopt},  // a NUL is text like any other
                       {"1.0", std::nullopt},
                   });
  auto base16 = [](const std::string& t) { return nt::parseCLong(t, 16); };
  expectRows<long>("base 16", base16,
                   {
                       {"ff", 255},
                       {"0xff", 255},  // strtol's optional prefix in base 16
                       {"0XFF", 255},
                       {"-0x10", -16},
                       {" 1A", 26},
                       {"0x", std::nullopt},  // a prefix without digits is a 0 with an x after it
                       {"0xg", std::nullopt},
                       {"0x0x5", std::nullopt},  // one prefix only
                       {"g", std::nullopt},
                   });
  auto base0 = [](const std::string& t) { return nt::parseCLong(t, 0); };
  expectRows<long>("base 0", base0,
                   {
                       {"10", 10},
                       {"010", 8},  // a leading zero means octal
                       {"0", 0},
                       {"-0", 0},
                       {"0x1A", 26},
                       {"-0x10", -16},
                       {"08", std::nullopt},  // 8 is no octal digit
                       {"0x", std::nullopt},
                       {"", std::nullopt},
                   });
}

TEST(NumberText, LeadingIntFollowsStoi) {
  expectRows<int>("leading int", [](const std::string& t) { return nt::parseLeadingInt(t); },
                  {
                      {"42", 42},
                      {"  -7", -7},
                      {"\n5\n", 5},
                      {"12abc", 12},  // whatever follows the digits is ignored
                      {"12 34", 12},
                      {"0x10", 0},  // decimal only: the 0 before the x
                      {"2147483647", 2147483647},
                      {"-2147483648", -2147483647 - 1},
                      {"2147483648", std::nullopt},            // outside int
                      {"99999999999999999999", std::nullopt},  // outside long as well
                      {"abc", std::nullopt},
                      {"", std::nullopt},
                      {"+", std::nullopt},
                  });
}

TEST(NumberText, FromCharsIntTakesAMinusButNothingAround) {
  auto base10 = [](const std::string& t) { return nt::parseFromCharsInt(t); };
  expectRows<int>("base 10", base10,
                  {
                      {"42", 42},
                      {"-42", -42},
                      {"007", 7},
                      {"2147483647", 2147483647},
                      {"+42", std::nullopt},  // no plus sign
                      {" 42", std::nullopt},
                      {"42 ", std::nullopt},
                      {"", std::nullopt},
                      {"-", std::nullopt},
                      {"2147483648", std::nullopt},
                      {"4e1", std::nullopt},
                  });
  auto base16 = [](const std::string& t) { return nt::parseFromCharsInt(t, 16); };
  expectRows<int>("base 16", base16,
                  {
                      {"ff", 255}, {"FF", 255}, {"-ff", -255}, {"0xff", std::nullopt},  // no prefix
                  });
}

TEST(NumberText, WholeNumberHasSpacesAroundAndEighteenDigits) {
  expectRows<long long>("whole number", [](const std::string& t) { return nt::parseWholeNumber(t); },
                        {
                            {"42", 42},
                            {"  -42  ", -42},
                            {"+5", 5},
                            {"999999999999999999", 999999999999999999LL},
                            {"000000000000000001", 1},
                            {"0000000000000000001", std::nullopt},  // leading zeros count as digits
                            {"1000000000000000000", std::nullopt},  // nineteen digits
                            {"\t5", std::nullopt},  // only spaces around: a tab or line end is part of the text
                            {"5\n", std::nullopt},
                            {"", std::nullopt},
                            {" ", std::nullopt},
                            {"-", std::nullopt},
                            {"+-5", std::nullopt},
                            {"1 2", std::nullopt},
                            {"1.0", std::nullopt},
                            {"0x1", std::nullopt},
                        });
}

TEST(NumberText, WholeInBlanksHasBlanksAroundAndLongLongRange) {
  expectRows<long long>("whole in blanks", [](const std::string& t) { return nt::parseWholeInBlanks(t); },
                        {
                            {"42", 42},
                            {"\t\r\n 42 \n", 42},
                            {"+42", 42},
                            {"-42", -42},
                            {"0000000000000000000000001", 1},  // no digit cap, only the range
                            {"9223372036854775807", 9223372036854775807LL},
                            {"9223372036854775808", std::nullopt},
                            {"\v42", std::nullopt},  // a vertical tab is not a blank
                            {"+-4", std::nullopt},
                            {"+", std::nullopt},
                            {"-", std::nullopt},
                            {"", std::nullopt},
                            {"1e3", std::nullopt},
                            {"inf", std::nullopt},
                            {" -3 ", -3},           // a whole-number entry as typed
                            {"1.0", std::nullopt},  // a point makes it no whole number, whatever follows
                        });
}

TEST(NumberText, SignedDigitsHaveNothingAroundAndACap) {
  expectRows<long>("signed digits", [](const std::string& t) { return nt::parseSignedDigits(t); },
                   {
                       {"0", 0},
                       {"+12", 12},
                       {"-12", -12},
                       {"1000000009", 1000000009},  // the largest magnitude taken
                       {"-1000000009", -1000000009},
                       {"1000000010", std::nullopt},  // one above the cap
                       {"00000000000000000042", 42},  // leading zeros cost nothing
                       {"", std::nullopt},
                       {"-", std::nullopt},
                       {" 1", std::nullopt},
                       {"1 ", std::nullopt},
                       {"+-1", std::nullopt},
                       {"1.5", std::nullopt},
                   });
}

TEST(NumberText, DecimalIsTheDecimalFormOnly) {
  const std::vector<Row<double>> form = {
      {"-10.00", -10.0},     {"1.5e3", 1500.0},       {".5", 0.5},
      {"5.", 5.0},           {"+1e1", 10.0},          {"1e+2", 100.0},
      {"1E-2", 0.01},        {"007.25", 7.25},        {"inf", std::nullopt},    // from_chars would take these three
      {"nan", std::nullopt}, {"0x1p3", std::nullopt}, {"1e400", std::nullopt},  // outside double
      {"1e", std::nullopt},  {"1e+", std::nullopt},   {".", std::nullopt},
      {"-", std::nullopt},   {"", std::nullopt},      {"1.2.3", std::nullopt},
      {"--1", std::nullopt}, {"1 e2", std::nullopt},  {"1,5", std::nullopt},
  };
  expectRows<double>(
      "decimal", [](const std::string& t) { return nt::parseDecimal(t); }, form);
  expectRows<double>(
      "decimal in blanks", [](const std::string& t) { return nt::parseDecimalInBlanks(t); }, form);

  expectRows<double>("decimal", [](const std::string& t) { return nt::parseDecimal(t); },
                     {
                         {"  2.5  ", 2.5},
                         {"\t2.5", std::nullopt},  // spaces only
                         {"2.5\r", std::nullopt},
                     });
  expectRows<double>("decimal in blanks", [](const std::string& t) { return nt::parseDecimalInBlanks(t); },
                     {
                         {"\t\r\n 2.5 \n", 2.5},
                         {"\v2.5", std::nullopt},  // a vertical tab is not a blank
                         // Entries as an operator types them.
                         {"193.4", 193.4},
                         {" -2.5 ", -2.5},
                         {"1e3", 1000.0},
                         {"+7", 7.0},
                         {"abc", std::nullopt},
                         {"0x10", std::nullopt},
                     });
  // The sign is the text's, also on zero.
  EXPECT_TRUE(std::signbit(*nt::parseDecimal("-0")));
  EXPECT_TRUE(std::signbit(*nt::parseDecimalInBlanks("-0.0")));
}

TEST(NumberText, HexDigitsAreDigitsOnly) {
  expectRows<unsigned long long>("hex digits", [](const std::string& t) { return nt::parseHexDigits(t); },
                                 {
                                     {"0", 0},
                                     {"ff", 255},
                                     {"C0490FDB", 0xC0490FDB},
                                     {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFULL},
                                     {"10000000000000000", std::nullopt},  // seventeen digits overflow
                                     {"00000000000000000001", 1},          // zeros in front do not
                                     {"", std::nullopt},
                                     {" f", std::nullopt},
                                     {"f ", std::nullopt},
                                     {"-1", std::nullopt},
                                     {"+1", std::nullopt},
                                     {"0x1", std::nullopt},
                                     {"g", std::nullopt},
                                 });
}

TEST(NumberText, HexFieldIsAChassisField) {
  expectRows<long>("hex field", [](const std::string& t) { return nt::parseHexField(t); },
                   {
                       {"0", 0},
                       {"42", 0x42},
                       {"fF", 0xFF},
                       {"Ab", 0xAB},
                       {"00000042", 0x42},  // eight digits still count
                       {"ffffffff", 0xFFFFFFFFL},
                       {" 1f ", 0x1F},
                       {"\t\r\n7\r\n", 7},
                       {"", std::nullopt},
                       {" \t\r\n", std::nullopt},
                       {"000000042", std::nullopt},  // nine digits are not a field, whatever their value
                       {"1 2", std::nullopt},
                       {"-1", std::nullopt},
                       {"+1", std::nullopt},
                       {"0x10", std::nullopt},
                       {"g", std::nullopt},
                       {"1;", std::nullopt},
                       {"\v1", std::nullopt},
                       {"1\0"s, std::nullopt},
                   });
}

TEST(NumberText, FormatFixed) {
  struct Case {
    double value;
    int decimals;
    std::string expected;
  } cases[] = {
      {1.5, 2, "1.50"},
      {193.4, 3, "193.400"},
      {6, 2, "6.00"},
      {123.456, 0, "123"},
      {-0.004, 2, "-0.00"},  // a negative value rounded to zero keeps its sign
      {2.675, 2, "2.67"},    // the double lies just below 2.675
      {1e20, 0, "100000000000000000000"},
      {std::nan(""), 2, "nan"},
      {HUGE_VAL, 1, "inf"},
      {-HUGE_VAL, 0, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(nt::formatFixed(c.value, c.decimals), c.expected) << c.value;
  // Every digit of the largest double before the point, then the decimals.
  const std::string largest = nt::formatFixed(DBL_MAX, 3);
  EXPECT_EQ(largest.size(), 309u + 4u);
  EXPECT_EQ(largest.substr(largest.size() - 4), ".000");
}

TEST(NumberText, Upper) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"abc", "ABC"}, {"Com3", "COM3"}, {"", ""}, {"\xe9\x01?", "\xe9\x01?"},  // bytes outside ASCII letters stay
  };
  for (const Case& c : cases) EXPECT_EQ(nt::upper(c.text), c.expected) << show(c.text);
}
