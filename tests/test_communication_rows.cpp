// The Communication tab's logic without a window: a frame word split into its cells,
// which ring entries are drawn, and the plain-words line of an exchange. The tab in
// the window is tested in tests/gui/test_window_communications.cpp.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "link/Frame.h"
#include "session/CommunicationRows.h"

using namespace lorvex;
using namespace lorvex::session;

namespace {

using Cells = std::array<std::string, 5>;

FrameWord request(int reg, int data, bool write) { return frameWord(buildRequest(reg, data, write)); }
FrameWord reply(int status, int reg, int data) { return frameWord(buildReply(status, reg, data)); }

// Packet, checksum, status, register, data.
TEST(CommunicationCells, EachWordSplitIntoItsFields) {
  const struct {
    const char* what;
    FrameWord word;
    Cells cells;
  } cases[] = {
      {"read of 0x42 answered with status 0 and 0x0546",
       reply(0, 0x42, 0x0546),
       {"0x10420546", "0x1", "0x0", "0x42", "0x0546\n1350"}},
      {"a read frame", request(0x42, 0, false), {"0x60420000", "0x6", "0x0", "0x42", "0x0000\n0"}},
      {"a write frame", request(0x32, 8, true), {"0x81320008", "0x8", "0x1", "0x32", "0x0008\n8"}},
      // Nine digits: the checksum cell takes the leading 1, the rest shifts along.
      {"a failed read", kFailedReadWord, {"0x100000000", "0x1", "0x0", "0x00", "0x00000\n0"}},
      {"upper-case digits", request(0x0B, 0xFFFF, false), {"0xB00BFFFF", "0xB", "0x0", "0x0B", "0xFFFF\n65535"}},
      {"status CP", reply(3, 0x30, 1), {"0x13300001", "0x1", "0x3", "0x30", "0x0001\n1"}},
      {"NOP", 0, {"0x00000000", "0x0", "0x0", "0x00", "0x0000\n0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wordCells(c.word), c.cells) << c.what;
}

TEST(CommunicationRowsShown, NewestFirstAtMostNineAndNeverTheOldest) {
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
      {0, {}},
      {1, {}},  // entry 0 alone: nothing
      {2, {1}},
      {5, {4, 3, 2, 1}},
      {10, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {12, {11, 10, 9, 8, 7, 6, 5, 4, 3}},
      {51, {50, 49, 48, 47, 46, 45, 44, 43, 42}},
  };
  for (const auto& [n, shown] : cases) EXPECT_EQ(shownEntries(n), shown) << n << " entries";
}

TEST(CommunicationDescription, RegisterAndStatusInWords) {
  const std::pair<FrameWord, const char*> statuses[] = {
      {reply(0, 0x42, 0x0546), "OK"},
      {reply(1, 0x31, 0), "XE"},
      {reply(2, 0x02, 6), "AEA"},
      {reply(3, 0x00, 0x0100), "CP"},
      {reply(0, 0x42, 0x0546) ^ (FrameWord{0x10} << 24), "checksum"},  // nibble off by one bit
      {reply(1, 0x31, 0) ^ 0x01, "checksum"},                          // data bit flipped
      {kFailedReadWord, "no reply"},
  };
  for (const auto& [word, name] : statuses) EXPECT_EQ(replyStatusName(word), name) << std::hex << word;

  EXPECT_EQ(registerCaption(0x42), "0x42 OOP");
  EXPECT_EQ(registerCaption(0x0F), "0x0F EA");
  EXPECT_EQ(registerCaption(0x11), "0x11");  // not in the CLI menu

  const struct {
    FrameWord sent, received;
    const char* text;
    const char* client = "";
  } exchanges[] = {
      {request(0x42, 0, false), reply(0, 0x42, 0x0546), "0x42 OOP\nread \u00B7 OK"},
      {request(0x32, 8, true), reply(1, 0x32, 8), "0x32 ResEna\nwrite \u00B7 XE"},
      {request(0x00, 0, false), kFailedReadWord, "0x00 NOP\nread \u00B7 no reply"},
      {request(0xEA, 1, true), reply(0, 0xEA, 1), "0xEA\nwrite \u00B7 OK"},
      {request(0x42, 0, false), reply(0, 0x42, 0x0546), "0x42 OOP\nread \u00B7 OK\nremote 127.0.0.1:50312",
       "127.0.0.1:50312"},
  };
  for (const auto& e : exchanges) EXPECT_EQ(exchangeDescription(e.sent, e.received, false, e.client), e.text);
}

// Behind a chassis the received word is built from the chassis' text, with no checksum
// nibble: the status bits alone say what came back.
TEST(CommunicationDescription, ChassisRepliesAreNotJudgedByAChecksum) {
  const struct {
    FrameWord sent, received;
    const char* text;
  } exchanges[] = {
      {request(0x02, 0, false), 0x02000000, "0x02 MFGR\nread \u00B7 AEA (chassis)"},  // the chassis' AEA reply
      {request(0x42, 0, false), 0x00420546, "0x42 OOP\nread \u00B7 OK (chassis)"},
      {request(0x42, 0, false), reply(0, 0x42, 0x0546), "0x42 OOP\nread \u00B7 OK (chassis)"},
      {request(0xC7, 0, false), 0x01C70000, "0xC7\nread \u00B7 XE (chassis)"},
      {request(0x32, 8, true), 0, "0x32 ResEna\nwrite \u00B7 refused by the chassis"},  // "ERR": four zeros
      {request(0x00, 0, false), 0, "0x00 NOP\nread \u00B7 OK (chassis)"},  // a NOP's zeros may be its answer
      {request(0x42, 0, false), kFailedReadWord, "0x42 OOP\nread \u00B7 no reply"},
  };
  for (const auto& e : exchanges) EXPECT_EQ(exchangeDescription(e.sent, e.received, true), e.text) << e.text;
  // The same AEA word from a laser on the wire is a checksum error.
  EXPECT_EQ(replyStatusName(0x02000000), "checksum");
}

}  // namespace
