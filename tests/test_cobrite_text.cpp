// The chassis' text form: bypass commands, register replies (with and without
// the echo line a non-DX chassis sends first), AEA string replies. The hex field
// rule itself is numtext::parseHexField's, tested with the other number readers.

#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Printable.h"

#include "link/CoBriteText.h"

namespace {

using namespace std::string_literals;
using lorvex::CoBriteReply;
using lorvex::ReplyValues;
using Kind = CoBriteReply::Kind;

using lorvex::testing::show;

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Refused:
      return "Refused";
    case Kind::Values:
      return "Values";
    case Kind::Aea:
      return "Aea";
    case Kind::Invalid:
      return "Invalid";
  }
  return "?";
}

TEST(CoBriteText, BypassCommand) {
  struct Case {
    int slot, b0, b1, b2, b3;
    const char* expected;
  } cases[] = {
      {1, 0, 0x42, 0, 0, "byp 1,1,1,0,42,0,0;"},
      {2, 1, 0x32, 0, 8, "byp 1,1,2,1,32,0,8;"},
      // Lower-case hex without leading zeros, data split into its two bytes.
      {3, 1, 0xAB, 0x12, 0x0F, "byp 1,1,3,1,ab,12,f;"},
      // Only the read/write bit of byte 0 travels: the checksum nibble stays behind.
      {1, 0xD1, 0x31, 0, 0, "byp 1,1,1,1,31,0,0;"},
      {1, 0xE0, 0x10, 0, 0, "byp 1,1,1,0,10,0,0;"},
      // Two's-complement bytes of negative data reach the wire as bytes.
      {4, 1, 0x31, -1, -128, "byp 1,1,4,1,31,ff,80;"},
      {16, 0, 0xFF, 0xFF, 0xFF, "byp 1,1,16,0,ff,ff,ff;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lorvex::bypassCommand(c.slot, c.b0, c.b1, c.b2, c.b3), c.expected)
        << c.slot << ' ' << c.b0 << ' ' << c.b1 << ' ' << c.b2 << ' ' << c.b3;
}

TEST(CoBriteText, Reply) {
  const ReplyValues failed = lorvex::kFailedReply;
  struct Case {
    std::string text;
    bool dx;
    Kind kind;
    ReplyValues values;
    std::string aeaText = "";
  } cases[] = {
      {"0,42,5,46;", true, Kind::Values, {0, 0x42, 5, 0x46}},
      {"0,42,5,46;", false, Kind::Values, {0, 0x42, 5, 0x46}},
      {"3,FF,0,A;", true, Kind::Values, {3, 0xFF, 0, 0x0A}},
      {" 1 ,\t42, 0 ,1\r\n;", true, Kind::Values, {1, 0x42, 0, 1}},
      {"0,42,5,46;trailing", true, Kind::Values, {0, 0x42, 5, 0x46}},
      // A non-DX chassis echoes the command on a line of its own: everything up to the first line feed goes.
      {"byp 1,1,1,0,42,0,0;\r\n0,42,5,46;", false, Kind::Values, {0, 0x42, 5, 0x46}},
      {"junk\n0,42,5,46;", false, Kind::Values, {0, 0x42, 5, 0x46}},
      {"a\nb\n0,42,5,46;", false, Kind::Invalid, failed},  // only the first line goes
      // A DX chassis' reply is parsed whole: an earlier line is part of the first field.
      {"junk\n0,42,5,46;", true, Kind::Invalid, failed},
      {"\n0,42,5,46;", true, Kind::Values, {0, 0x42, 5, 0x46}},
      {"\n0,42,5,46;", false, Kind::Values, {0, 0x42, 5, 0x46}},
      // A line end after the ";" is harmless in DX mode; without an echo line before it, a
      // non-DX reply is lost with it.
      {"0,42,5,46;\r\n", true, Kind::Values, {0, 0x42, 5, 0x46}},
      {"0,42,5,46;\r\n", false, Kind::Invalid, failed},
      {"echo\r\n0,42,5,46;\r\n", false, Kind::Values, {0, 0x42, 5, 0x46}},
      // Up to and including the first "." goes, in both modes and after the echo line.
      {"OK.0,42,5,46;", true, Kind::Values, {0, 0x42, 5, 0x46}},
      {"x\ny.3,0,0,1;", false, Kind::Values, {3, 0, 0, 1}},
      {"1.2.0,42,5,46;", true, Kind::Invalid, failed},
      // "ERR" anywhere is a refusal, before anything else is looked at.
      {"ERR;", true, Kind::Refused, {0, 0, 0, 0}},
      {"ERROR\n", false, Kind::Refused, {0, 0, 0, 0}},
      {"0,42,5,46;ERR", false, Kind::Refused, {0, 0, 0, 0}},
      {"echo ERR\n0,42,5,46;", false, Kind::Refused, {0, 0, 0, 0}},
      // More than three commas: a string reply, kept as it is after the echo line.
      {"2,2,4c,6f,72;", true, Kind::Aea, {2, 0, 0, 0}, "2,2,4c,6f,72;"},
      {"echo\n2,2,4c,6f,72;", false, Kind::Aea, {2, 0, 0, 0}, "2,2,4c,6f,72;"},
      {"1,2,3,4,5", true, Kind::Aea, {2, 0, 0, 0}, "1,2,3,4,5"},
      {"byp 1,1,1,0,42,0,0;", true, Kind::Aea, {2, 0, 0, 0}, "byp 1,1,1,0,42,0,0;"},
      // Three commas are a register reply, even where a two-byte string was meant.
      {"2,2,41,42;", true, Kind::Values, {2, 2, 0x41, 0x42}},
      // Not four byte-sized hex fields before a ";".
      {"", true, Kind::Invalid, failed},
      {"0,42,5,46", true, Kind::Invalid, failed},
      {"0,42,5;", true, Kind::Invalid, failed},
      {"0,42,5,;", true, Kind::Invalid, failed},
      {",42,5,46;", true, Kind::Invalid, failed},
      {"0,42,5;,46", true, Kind::Invalid, failed},
      {"0,42,5,100;", true, Kind::Invalid, failed},
      {"100,42,5,46;", true, Kind::Invalid, failed},
      {"0,42,g,46;", true, Kind::Invalid, failed},
      {"0,42,5,4 6;", true, Kind::Invalid, failed},
      {"0,-1,5,46;", true, Kind::Invalid, failed},
      {"0,000000042,5,46;", true, Kind::Invalid, failed},
      {"0,42,5,46\0;"s, true, Kind::Invalid, failed},
  };
  for (const Case& c : cases) {
    const CoBriteReply r = lorvex::parseCoBriteReply(c.text, c.dx);
    SCOPED_TRACE(show(c.text) + (c.dx ? " (DX)" : " (not DX)"));
    EXPECT_STREQ(kindName(r.kind), kindName(c.kind));
    EXPECT_EQ(r.values.b0, c.values.b0);
    EXPECT_EQ(r.values.b1, c.values.b1);
    EXPECT_EQ(r.values.b2, c.values.b2);
    EXPECT_EQ(r.values.b3, c.values.b3);
    EXPECT_EQ(r.text, c.aeaText);
  }
}

TEST(CoBriteText, ReplyDataAndStatus) {
  const CoBriteReply r = lorvex::parseCoBriteReply("0,42,5,46;", true);
  EXPECT_EQ(r.values.data(), 1350);
  EXPECT_EQ(r.values.status(), 0);
  EXPECT_EQ(lorvex::parseCoBriteReply("3,1,ff,ff;", true).values.data(), 65535);
  EXPECT_EQ(lorvex::parseCoBriteReply("3,1,ff,ff;", true).values.status(), 3);
  // The failed-read marker's data lies outside every register's range.
  EXPECT_EQ(lorvex::parseCoBriteReply("0,1,2;", true).values.data(), 65536);
}

// Every four bytes, written the way the chassis writes them, come back as themselves.
TEST(CoBriteText, ReplyRoundTrip) {
  const int samples[] = {0, 1, 2, 3, 9, 10, 15, 16, 0x7F, 0x80, 0xA5, 0xFE, 0xFF};
  char buf[64];
  for (int b0 : samples)
    for (int b1 : samples)
      for (int b2 : samples)
        for (int b3 : samples) {
          std::snprintf(buf, sizeof buf, "%x,%x,%x,%x;", b0, b1, b2, b3);
          for (bool dx : {false, true}) {
            const CoBriteReply r = lorvex::parseCoBriteReply(buf, dx);
            ASSERT_EQ(r.kind, Kind::Values) << buf;
            ASSERT_EQ(r.values.b0, b0) << buf;
            ASSERT_EQ(r.values.b1, b1) << buf;
            ASSERT_EQ(r.values.b2, b2) << buf;
            ASSERT_EQ(r.values.b3, b3) << buf;
          }
        }
}

TEST(CoBriteText, AeaBytes) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"2,2,4c,6f,72;", "Lor"},
      {"2,2,4C,6F,72;junk", "Lor"},
      {"9,9, 41 ,\t42\r\n;", "AB"},  // the first two fields go whatever they say
      {"2,2;", ""},
      {"2,2,0,ff;", "\0\xff"s},
      {"2,2,41,42", "AB"},  // no ";": the whole text
      {"2,2,41,100;", std::nullopt},
      {"2,2,41,zz;", std::nullopt},
      {"x,2,41;", std::nullopt},
      {"2,2,41,;", std::nullopt},
      {"2,2,,41;", std::nullopt},
      {";", std::nullopt},
      {"", std::nullopt},
      {"2,2,41,-1;", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lorvex::parseCoBriteAea(c.text), c.expected) << show(c.text);
}

// Any byte string, sent as an AEA reply, comes back whole; from three bytes on
// (four commas) the reply parser sees it as one.
TEST(CoBriteText, AeaRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& bytes : {all, "Lorvex"s, "abc"s}) {
    std::string text = "2,2";
    char buf[8];
    for (unsigned char c : bytes) std::snprintf(buf, sizeof buf, ",%x", c), text += buf;
    text += ';';
    EXPECT_EQ(lorvex::parseCoBriteAea(text), bytes);
    EXPECT_EQ(lorvex::parseCoBriteReply(text, true).kind, Kind::Aea);
  }
}

}  // namespace
