/*
 * Checks the conversions between register words, typed text and physical values against worked
 * numbers. Where a conversion has two forms, bytes and hex or text and double, the main tables run
 * each row through both, so the two cannot drift apart. Words carry negatives as two's complement,
 * and the power and fine tuning checks build on that with fixed scales. Input that cannot be
 * converted must give an empty optional, not a nearby number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "state/support_routines.h"

using namespace lorvex;

TEST(F322float, BytesAndHexText) {
  struct Case {
    std::array<int, 4> bytes;
    const char* hex;
    double value;
  } cases[] = {
      {{0x3F, 0x80, 0x00, 0x00}, "3F800000", 1.0},
      {{0xC0, 0x49, 0x0F, 0xDB}, "c0490fdb", -3.1415927},
      {{0x43, 0x43, 0x00, 0x00}, "43430000", 195.0},
      {{0x00, 0x00, 0x00, 0x00}, "00000000", 0.0},
      // No signed zero, subnormals or special values: one formula for every exponent.
      {{0x80, 0x00, 0x00, 0x00}, "80000000", -std::ldexp(1.0, -127)},
      {{0x7F, 0x80, 0x00, 0x00}, "7F800000", std::ldexp(1.0, 128)},
  };
  for (const auto& c : cases) {
    // The tolerance scales with the value, so it is zero for 0.0 and that row must match exactly.
    // 43430000 has exponent 134 and fraction 0.5234375, giving 1.5234375 * 2^7 = 195.
    EXPECT_NEAR(F322float(c.bytes), c.value, std::fabs(c.value) * 1e-7) << c.hex;
    ASSERT_TRUE(F322float(std::string_view(c.hex)).has_value()) << c.hex;
    EXPECT_NEAR(*F322float(std::string_view(c.hex)), c.value, std::fabs(c.value) * 1e-7) << c.hex;
  }
  EXPECT_FALSE(F322float(std::string_view("3F80000")).has_value());
  EXPECT_FALSE(F322float(std::string_view("3F80000G")).has_value());
}

TEST(Encodings, SignedWords) {
  EXPECT_EQ(toSigned16(65036), -500);
  EXPECT_EQ(toSigned16(32767), 32767);
  EXPECT_EQ(toSigned16(32768), -32768);
  // A word takes signed and unsigned input alike, from -32768 to 65535. Negatives gain 65536, so
  // -500 becomes 65036.
  EXPECT_EQ(toWord16(-500), 65036);
  EXPECT_EQ(toWord16(-32768), 32768);
  EXPECT_EQ(toWord16(65535), 65535);
  EXPECT_FALSE(toWord16(-32769).has_value());
  EXPECT_FALSE(toWord16(65536).has_value());
}

TEST(Encodings, EnteredValuesConvertExactly) {
  struct Case {
    const char* text;
    int decimals;
    long long expected;
  } cases[] = {
      {"193.4125", 4, 1934125}, {"12.7", 0, 12},   {"-12.7", 0, -12}, {"-5.005", 2, -500}, {"0.00015", 4, 1},
      {"1e2", 2, 10000},        {" 7.5 ", 2, 750}, {"-0.5", 3, -500}, {".5", 1, 5},        {"193", 4, 1930000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncateScaled(std::string_view(c.text), c.decimals), c.expected) << c.text;
    EXPECT_EQ(truncateScaled(std::atof(c.text), c.decimals), c.expected) << c.text;
  }
  // Exponents beyond the doubles' own: zero stays zero, a tiny value truncates to 0,
  // and zeros in the digits may offset a large exponent. Only a value too large fails.
  const std::string offset = "0." + std::string(300, '0') + "125e303";
  // The offset row is 125e-303 * 1e303 = 125, so 12500 with two decimals. A blank may stand before
  // the exponent's sign but not after it.
  const struct {
    std::string text;
    long long expected;
  } exponents[] = {{"0e3275", 0}, {"-0.0e-999", 0}, {"000e99999999999999999999", 0}, {"5e-301", 0}, {"7e-400", 0},
                   {"1e -2", 1},  {offset, 12500}};
  for (const auto& c : exponents) EXPECT_EQ(truncateScaled(std::string_view(c.text), 2), c.expected) << c.text;
  for (const char* bad : {"", "abc", "1.2.3", "--1", "1e", "12 GHz", "1e400", "1e99999999999999999999", "1e+ 5"})
    EXPECT_FALSE(truncateScaled(std::string_view(bad), 2).has_value()) << bad;
}

TEST(Encodings, FrequencyPowerAndFineTuning) {
  EXPECT_DOUBLE_EQ(frequencyFromRegisters(193, 4125), 193.4125);
  const auto f = frequencyToRegisters(193.4125);
  EXPECT_EQ(f.thz, 193);
  EXPECT_EQ(f.ghzTenths, 4125);
  const auto g = frequencyToRegisters(191.5);
  EXPECT_EQ(g.thz, 191);
  EXPECT_EQ(g.ghzTenths, 5000);

  EXPECT_DOUBLE_EQ(powerFromRegister(1350), 13.5);
  EXPECT_DOUBLE_EQ(powerFromRegister(65036), -5.0);
  EXPECT_EQ(powerToRegister(-5.0), 65036);
  EXPECT_EQ(powerToRegister(13.57), 1357);
  // 400.0 scales to 40000, which fits a word but would read back as -255.36, so it is refused.
  EXPECT_FALSE(powerToRegister(400.0).has_value());

  EXPECT_DOUBLE_EQ(fineTuneFromRegister(65036), -0.5);
  EXPECT_EQ(fineTuneToRegister(-0.5), 65036);
  EXPECT_EQ(fineTuneToRegister(1.234), 1234);

  // 193.4125 THz is 1550.016 nm, shown with three decimals; 0 is not converted.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", convertFreqLambda(193.4125));
  EXPECT_STREQ(buf, "1550.016");
  EXPECT_EQ(convertFreqLambda(0.0), 0.0);
}
