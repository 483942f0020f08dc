// The remote-control line reader: headers, implied paths, parameters and the errors
// with their standard codes, as tables; then the line cap and the forms a header
// pattern takes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Printable.h"
#include "remote/HeaderPattern.h"
#include "remote/ListenAddress.h"
#include "remote/ScpiFormat.h"
#include "remote/ScpiParser.h"
#include "remote/Sockets.h"
#include "remote/Units.h"

namespace {

using lorvex::testing::show;
namespace remote = lorvex::remote;
namespace code = lorvex::remote::code;

// A line that reads, and the commands it gives written out in canonical form.
struct Reads {
  std::string line;
  std::string canonical;
};

TEST(ScpiParser, ReadsHeadersPathsAndParameters) {
  // The canonical form writes a header from the root, which makes the implied path visible: in
  // ":SOUR:POW 3;WAV 1550NM" the first header leaves the level SOUR, so WAV becomes :SOUR:WAV.
  // Numbers come out in decimal: 0x1f is 31, #b101 is 5 and #Q17 is 1 * 8 + 7 = 15.
  const std::vector<Reads> rows = {
      {"*IDN?", "*IDN?"},
      {"*idn?\n", "*IDN?"},
      {"*IDN?\r\n", "*IDN?"},
      {":SOURce:WAVelength?", ":SOURCE:WAVELENGTH?"},  // names in upper case; the table decides which node they are
      {":sour:wav?", ":SOUR:WAV?"},
      {"SOUR:FREQ 193.1THZ", ":SOUR:FREQ 193.1THZ"},    // a line starts at the root with or without ':'
      {":SOUR:FREQ 193.1 thz", ":SOUR:FREQ 193.1THZ"},  // a blank may stand before the unit
      {":SOUR:WAV 1550.12NM", ":SOUR:WAV 1550.12NM"},
      {":SOUR:POW 13DBM", ":SOUR:POW 13DBM"},
      // The implied path: after ';' a header without ':' continues at the level before.
      {":SOUR:POW 3;WAV 1550NM", ":SOUR:POW 3;:SOUR:WAV 1550NM"},
      {":SOUR:FREQ:FINE 100MHZ;CW?", ":SOUR:FREQ:FINE 100MHZ;:SOUR:FREQ:CW?"},
      {":SOUR:POW 3;:WAV?", ":SOUR:POW 3;:WAV?"},                  // a leading ':' goes back to the root
      {":SOUR:POW 3;*OPC?;WAV?", ":SOUR:POW 3;*OPC?;:SOUR:WAV?"},  // a common command keeps the level
      {"*OPC?;SOUR:WAV?", "*OPC?;:SOUR:WAV?"},
      // Numbers in every base, and the shortest decimal that gives the same value.
      {":ITLA:REG #H42,0x1f", ":ITLA:REG 66,31"},
      {":ITLA:REG #b101,#Q17", ":ITLA:REG 5,15"},
      {":X -1.5E-3,+.5,1e3,7.", ":X -0.0015,0.5,1000,7"},
      {":X 1E", ":X 1E"},             // an E without digits after it is a unit
      {":X 0XF,00XF", ":X 15,0 XF"},  // only "0x" is hexadecimal; "00" is a number with a unit
      {":OUTP on", ":OUTP ON"},
      {":SOUR:FREQ? max", ":SOUR:FREQ? MAX"},
      {":READ? \"Laser \"\"A\"\"\"", ":READ? \"Laser \"\"A\"\"\""},
      {":READ? 'say \"hi\"'", ":READ? \"say \"\"hi\"\"\""},
      {":READ? \"a;b, c\";*OPC?", ":READ? \"a;b, c\";*OPC?"},  // ';' and ',' inside a string are its own
      {":READ? \"caf\xc3\xa9\"", ":READ? \"caf\xc3\xa9\""},    // UTF-8 in a string
      {":SOUR:FREQ   193.1THZ ,  5 ; *OPC?", ":SOUR:FREQ 193.1THZ,5;*OPC?"},
      {"\t*IDN? ", "*IDN?"},
      {"", ""},
      {"   \r\n", ""},
  };
  for (const Reads& r : rows) {
    const remote::ParseResult p = remote::parseLine(r.line);
    EXPECT_TRUE(p.ok()) << show(r.line) << ": " << p.error.code << " " << p.error.detail;
    // A blank line is not an error: it reads as no commands, and its canonical form is empty.
    EXPECT_EQ(remote::canonical(p.commands), r.canonical) << show(r.line);
  }
}

TEST(ScpiParser, KeepsAParameterAsWritten) {
  // The number and its unit stay apart: 193.1 is not scaled by THZ here, as inBaseUnit() takes the
  // two and does that.
  const auto p = remote::parseLine(":SOUR:FREQ 193.1THZ,MAX,\"x\"");
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.commands.size(), 1u);
  const remote::ParsedCommand& c = p.commands[0];
  EXPECT_FALSE(c.common);
  EXPECT_FALSE(c.query);
  EXPECT_EQ(c.path, (std::vector<std::string>{"SOUR", "FREQ"}));
  using Kind = remote::Parameter::Kind;
  // MAX without quotes is a word and x in quotes is a string, which keeps its small letter.
  // Neither carries a number, so theirs is 0.
  EXPECT_EQ(c.parameters, (std::vector<remote::Parameter>{
                              {Kind::Number, 193.1, "THZ"}, {Kind::Word, 0, "MAX"}, {Kind::String, 0, "x"}}));
}

struct Refused {
  std::string line;
  int code;
};

TEST(ScpiParser, RefusesALineWithItsCode) {
  // What follows '#' decides the error: a digit starts a data block, which is a type error, while
  // an unknown letter such as X is a syntax error. The last value, a 1 and sixteen hexadecimal
  // zeros, is 2^64, just past what 64 bits hold; like 1e999 it is well formed but out of range.
  const std::vector<Refused> rows = {
      {";", code::kSyntax},
      {"*IDN?;", code::kSyntax},  // nothing after ';'
      {"*IDN?;;*OPC?", code::kSyntax},
      {":SOUR::FREQ", code::kSyntax},
      {":SOUR:", code::kSyntax},
      {"*", code::kSyntax},
      {"*1", code::kSyntax},
      {":1X", code::kSyntax},
      {"*IDN?x", code::kSyntax},
      {"*IDN:X", code::kSyntax},
      {":SOUR:FREQ,1", code::kSyntax},  // a blank separates header and parameters
      {":SOUR:FREQ 1,", code::kSyntax},
      {":SOUR:FREQ ,1", code::kSyntax},
      {":SOUR:FREQ 1 2", code::kSyntax},
      {":SOUR:FREQ 5NM2", code::kSyntax},
      {":SOUR:FREQ 1.2.3", code::kSyntax},
      {":SOUR:FREQ .", code::kSyntax},
      {":SOUR:FREQ +", code::kSyntax},
      {":SOUR:FREQ #X12", code::kSyntax},
      {":SOUR:FREQ #H", code::kSyntax},
      {":SOUR:FREQ #H4G", code::kSyntax},
      {":SOUR:FREQ @", code::kSyntax},
      {":READ? \"open", code::kSyntax},
      {":READ? \"a\"b", code::kSyntax},
      {"\x01*IDN?", code::kSyntax},
      {"*IDN?\r*OPC?", code::kSyntax},          // a CR only at the line end
      {"*IDN?\n*OPC?", code::kSyntax},          // one line at a time
      {":SOUR:FREQ 5\xc2\xb5", code::kSyntax},  // UTF-8 outside a string
      {":READ? \"a\x7f\"", code::kSyntax},
      {":ITLA:REG #212ab", code::kDataType},  // block data
      {":X 1e999", code::kDataOutOfRange},
      {":X #H10000000000000000", code::kDataOutOfRange},  // 65 bits
  };
  for (const Refused& r : rows) {
    const remote::ParseResult p = remote::parseLine(r.line);
    EXPECT_EQ(p.error.code, r.code) << show(r.line) << ": " << p.error.detail;
    // One error drops the whole line: "*IDN?;" gives no commands although its first one is good,
    // so a caller cannot run half of a line.
    EXPECT_TRUE(p.commands.empty()) << show(r.line);
    EXPECT_FALSE(remote::standardMessage(p.error.code).empty()) << show(r.line);
  }
}

TEST(ScpiParser, RefusesALineLongerThanTheCap) {
  // The head has 8 characters, so kLineCap - 8 - 1 letters leave room for exactly the closing
  // quote.
  const std::string head = ":READ? \"";
  // A line of exactly the cap, with "\"" at its end.
  const std::string atCap = head + std::string(remote::kLineCap - head.size() - 1, 'a') + "\"";
  ASSERT_EQ(atCap.size(), remote::kLineCap);
  EXPECT_TRUE(remote::parseLine(atCap).ok());
  EXPECT_TRUE(remote::parseLine(atCap + "\r\n").ok()) << "the line end does not count";
  // One letter more than in atCap, which puts the line one character over the cap.
  const std::string over = head + std::string(remote::kLineCap - head.size(), 'a') + "\"";
  EXPECT_EQ(remote::parseLine(over).error.code, code::kInputBufferOverrun);
  EXPECT_EQ(remote::parseLine(over + "\n").error.code, code::kInputBufferOverrun);
  EXPECT_EQ(remote::parseLine("*IDN?", 4).error.code, code::kInputBufferOverrun) << "the cap is the caller's";
}

TEST(ScpiParser, AnErrorReadsAsTheQueueWritesIt) {
  EXPECT_EQ(remote::errorEntry({}), "0,\"No error\"");
  // The detail follows the standard text after ';' inside the same quotes, which is why quotes
  // within it are doubled in the next case.
  EXPECT_EQ(remote::errorEntry({code::kUndefinedHeader, ":SOUR:FRE"}), "-113,\"Undefined header;:SOUR:FRE\"");
  EXPECT_EQ(remote::errorEntry({code::kExecution, "say \"no\""}), "-200,\"Execution error;say \"\"no\"\"\"");
}

TEST(ScpiFormat, WritesNumbersInTheirScpiForms) {
  // The mantissa has one digit before the point and no trailing zeros; the exponent has a sign and
  // at least two digits. So 193.1e12 is written as 1.931 times 10 to the 14th.
  EXPECT_EQ(remote::formatReal(193.1e12), "1.931E+14");
  EXPECT_EQ(remote::formatReal(1550.12e-9), "1.55012E-06");
  EXPECT_EQ(remote::formatReal(0), "0E+00");
  EXPECT_EQ(remote::formatReal(-13), "-1.3E+01");
  EXPECT_EQ(remote::formatReal(std::numeric_limits<double>::infinity()), "9.91E+37");
  EXPECT_EQ(remote::formatWhole(-7), "-7");
}

struct PatternCase {
  std::string pattern;
  std::string header;  // as a client writes it
  bool matches;
  // Empty by default, for the patterns without '#'.
  std::vector<long> suffixes = {};
};

TEST(HeaderPattern, TakesTheShortAndTheLongFormInAnyCase) {
  // Capitals give the short form, the whole name the long one, and brackets mark a node that may
  // be left out. A '#' takes a number: none written reads as 1, and 1234567 comes back as 1000000,
  // so a large number is capped.
  const std::vector<PatternCase> rows = {
      {":SOURce:WAVelength", ":SOUR:WAV", true},
      {":SOURce:WAVelength", ":sour:wav", true},
      {":SOURce:WAVelength", "SOURCE:WAVELENGTH", true},
      {":SOURce:WAVelength", ":SoUrCe:wav", true},
      {":SOURce:WAVelength", ":SOURC:WAV", false},  // nothing between the short and the long form
      {":SOURce:WAVelength", ":SOU:WAV", false},
      {":SOURce:WAVelength", ":SOUR", false},
      {":SOURce:WAVelength", ":SOUR:WAV:CW", false},
      {":OUTPut[:STATe]", ":OUTP", true},
      {":OUTPut[:STATe]", ":OUTP:STAT", true},
      {":OUTPut[:STATe]", ":OUTPUT:STATE", true},
      {":OUTPut[:STATe]", ":STAT", false},
      {"[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]", ":POW", true},
      {"[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]", ":SOUR:POW:AMPL", true},
      {"[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]", ":POW:LEV:IMM:AMPL", true},
      {"[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]", ":POW:AMPL:LEV", false},  // the order holds
      {"*IDN", "*idn", true},
      {"*IDN", ":IDN", false},
      {":SENSe#:POWer", ":SENS:POW", true, {1}},
      {":SENSe#:POWer", ":SENS2:POW", true, {2}},
      {":SENSe#:POWer", ":SENSE12:POW", true, {12}},
      {":SENSe#:POWer", ":SENS0:POW", true, {0}},  // matched; the range is the table's to refuse
      {":SENSe#:POWer", ":SENS1234567:POW", true, {1000000}},
      {":SENSe:POWer", ":SENS2:POW", false},  // no suffix where none is taken
  };
  for (const PatternCase& r : rows) {
    const auto pattern = remote::HeaderPattern::compile(r.pattern);
    ASSERT_TRUE(pattern) << r.pattern;
    // The header goes through the real parser, with '?' added to make it a query. The pattern then
    // sees the common flag and the path, not the text, so a missing leading ':' makes no
    // difference, and *IDN and :IDN are told apart by the flag.
    const auto parsed = remote::parseLine(r.header + "?");
    ASSERT_TRUE(parsed.ok() && parsed.commands.size() == 1) << r.header;
    std::vector<long> suffixes;
    EXPECT_EQ(pattern->matches(parsed.commands[0].common, parsed.commands[0].path, &suffixes), r.matches)
        << r.pattern << " against " << r.header;
    if (r.matches) {
      EXPECT_EQ(suffixes, r.suffixes) << r.pattern << " against " << r.header;
    }
  }
}

TEST(HeaderPattern, RefusesAPatternThatBreaksTheRules) {
  // The rules broken, in order: an empty pattern, no leading ':', no capitals for a short form, an
  // open bracket, no node that must be present, a ':' with no name after it, a capital after a
  // small letter, a common command in small letters, '*' alone, and a digit inside a name.
  for (const char* bad :
       {"", "SOURce", ":sour", ":SOURce[:CW", "[:SOURce]", ":SOURce:", ":SOurCe", "*idn", "*", ":FREQ2uency"}) {
    std::string why;
    EXPECT_FALSE(remote::HeaderPattern::compile(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

struct UnitCase {
  remote::Quantity quantity;
  double number;
  std::string unit;
  // None when the unit does not belong to the quantity, such as NM for a frequency.
  std::optional<double> base;
};

TEST(Units, TurnAValueIntoItsBaseUnit) {
  using Q = remote::Quantity;
  // The base units are hertz, metres and dBm, and an empty unit means the base unit. M is mega
  // before HZ but milli before W: 1 MW is 10 * log10(1) = 0 dBm, 1 W is 1000 mW and so 30 dBm, and
  // 10 UW is 0.01 mW and so -20 dBm. DB is a ratio, not a level, and is refused.
  const std::vector<UnitCase> rows = {
      {Q::Frequency, 193.1, "THZ", 193.1e12},
      {Q::Frequency, 193100, "GHZ", 193100e9},
      {Q::Frequency, 5, "MHZ", 5e6},  // the standard's exception: megahertz
      {Q::Frequency, 5, "MAHZ", 5e6},
      {Q::Frequency, 5, "KHZ", 5e3},
      {Q::Frequency, 5, "", 5},
      {Q::Frequency, 5, "HZ", 5},
      {Q::Frequency, 5, "NM", std::nullopt},
      {Q::Wavelength, 1550, "NM", 1550e-9},
      {Q::Wavelength, 1.55, "UM", 1.55e-6},
      {Q::Wavelength, 1, "MM", 1e-3},
      {Q::Wavelength, 1, "M", 1},
      {Q::Wavelength, 1, "HZ", std::nullopt},
      {Q::Power, 13, "DBM", 13},
      {Q::Power, 13, "", 13},
      {Q::Power, 1, "MW", 0},
      {Q::Power, 1, "W", 30},
      {Q::Power, 10, "UW", -20},
      {Q::Power, 13, "DB", std::nullopt},
  };
  for (const UnitCase& r : rows) {
    const auto v = remote::inBaseUnit(r.quantity, r.number, r.unit);
    ASSERT_EQ(v.has_value(), r.base.has_value()) << r.number << r.unit;
    if (v) {
      // The tolerance grows with the expected value, to about 193 kHz at 193.1 THz, and the added
      // 1 keeps it above zero where 0 dBm is expected.
      EXPECT_NEAR(*v, *r.base, 1e-9 * (1 + std::abs(*r.base))) << r.number << r.unit;
    }
  }
  // Zero power gives a value, minus infinity, and not the empty result of a wrong unit. It is
  // compared exactly because the table's tolerance would itself be infinite here.
  EXPECT_EQ(remote::inBaseUnit(remote::Quantity::Power, 0, "MW"), -std::numeric_limits<double>::infinity())
      << "0 W has no value in dBm";
}

struct AddressCase {
  std::string text;
  std::optional<std::string> address;  // as text(); none when refused
};

TEST(ListenAddress, ReadsPortAndAddress) {
  // A port alone gets the loopback address, but a host needs a port after it. An IPv6 host needs
  // brackets, as without them nothing tells where the address ends and the port begins. Ports run
  // from 0 to 65535.
  const std::vector<AddressCase> rows = {
      {"5025", "127.0.0.1:5025"},
      {"0", "127.0.0.1:0"},
      {"0.0.0.0:5025", "0.0.0.0:5025"},
      {"localhost:80", "127.0.0.1:80"},
      {"[::1]:5025", "[::1]:5025"},
      {"[::]:0", "[::]:0"},
      {"::1:5025", std::nullopt},
      {"[::1]5025", std::nullopt},
      {"[::1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {":5025", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:50x", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const AddressCase& r : rows) {
    std::string why;
    const auto a = remote::parseListenAddress(r.text, &why);
    ASSERT_EQ(a.has_value(), r.address.has_value()) << r.text;
    if (a) {
      EXPECT_EQ(a->text(), *r.address) << r.text;
    } else {
      EXPECT_FALSE(why.empty()) << r.text;
    }
  }
}

TEST(ListenAddress, KnowsTheLoopbackAddresses) {
  struct Row {
    std::string host;
    // Three answers: none means the host is not a numeric address, such as a name or an empty
    // text, and differs from false, a numeric address outside the loopback range.
    std::optional<bool> loopback;
  };
  // The whole 127 block counts, and so does an IPv4 loopback address written in IPv6 form. The
  // addresses for all interfaces do not, since they take connections from outside too.
  const std::vector<Row> rows = {
      {"127.0.0.1", true}, {"127.1.2.3", true}, {"::1", true},           {"::ffff:127.0.0.1", true},
      {"0.0.0.0", false},  {"::", false},       {"192.168.1.10", false}, {"example.org", std::nullopt},
      {"", std::nullopt}};
  for (const Row& r : rows) EXPECT_EQ(remote::net::loopbackAddress(r.host), r.loopback) << r.host;
}

}  // namespace
