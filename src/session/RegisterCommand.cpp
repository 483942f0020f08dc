/*
 * Carries out one typed register command and turns the outcome into display texts. SendCommand
 * parses the register entry, direction and data first, and returns a message without touching the
 * link if the register or the data does not parse. It then holds polling, waits, makes one request
 * and formats the reply, the link's last error and the two frame words. registerName finds a name
 * by running registerOf over the entries of kRegisterList, so table and parser must agree on the
 * entry format.
 */
#include "session/RegisterCommand.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <thread>

#include "link/ITLARouting.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "link/Reply.h"
#include "state/PollingPause.h"

namespace lorvex::session {

// "0x0f" is the one lower-case number; it reads like the others.
const std::array<const char*, kRegisterEntries> kRegisterList = {
    "0x00 NOP",
    "0x01 DevType",
    "0x02 MFGR",
    "0x03 Model",
    "0x04 SerNo",
    "0x05 MfgDate",
    "0x06 Release",
    "0x07 RelBack",
    "0x08 GenCfg",
    "0x09 AEA-EAC",
    "0x0A AEA-EA",
    "0x0B AEA-EAR",
    "0x0D IOCap",
    "0x0E EAC",
    "0x0f EA",
    "0x10 EAR",
    "0x13 LstResp",
    "0x14 DLConfig",
    "0x15 DLStatus",
    "0x20 StatusF",
    "0x21 StatusW",
    "0x22 FPowTh",
    "0x23 WPowTh",
    "0x24 FFreqTh",
    "0x25 WFreqTh",
    "0x26 FThermTh",
    "0x27 WThermTh",
    "0x28 SRQT",
    "0x29 FatalT",
    "0x2A ALMT",
    "0x30 Channel",
    "0x31 PWR",
    "0x32 ResEna",
    "0x33 MCB",
    "0x34 GRID",
    "0x35 FCF1",
    "0x36 FCF2",
    "0x40 LF1",
    "0x41 LF2",
    "0x42 OOP",
    "0x43 CTemp",
    "0x4F FTFR",
    "0x50 OPSL",
    "0x51 OPSH",
    "0x52 LFL1",
    "0x53 LFL2",
    "0x54 LFH1",
    "0x55 LFH2",
    "0x56 LGrid",
    "0x57 Currents",
    "0x58 Temps",
    "0x59 DitherE",
    "0x5A DitherR",
    "0x5B DitherF",
    "0x5C DitherA",
    "0x5D TBTFL",
    "0x5E TBTFH",
    "0x5F FAgeTh",
    "0x60 WAgeTh",
    "0x61 Age",
    "0x62 FTF",
    "0x63 FFreqTh2",
    "0x64 WFreqTh2",
    "0x65 ChannelH",
    "0x66 GRID2",
    "0x67 FCF3",
    "0x68 LF3",
    "0x69 LFL3",
    "0x6A LFH3",
    "0x6B LGrid2",
    "0x90 SilkMode",
    "0x95 DitherReduce",
    "0x96 Special",
    "0xD0 SilkJumpEnable",
    "0xD1 SilkJumpOffset",
    "0xD2 SilkJumpCal",
    "0xE4 SilkSweepRange",
    "0xE5 SilkSweepEnable",
    "0xE6 SilkSweepOffset",
    "0xE7 SilkSweepspeed",
    "0xF1 SilkSweepSpeed",
    "0xF8 AnalogFTFRange",
    "0xFD Debug",
};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isBlankText(std::string_view text) { return trimRight(text).empty(); }

// Where "0x" (either case) first stands in `text`, or npos.
std::size_t hexPrefixAt(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) return i;
  return std::string_view::npos;
}

std::string escaped(const std::string& bytes) {
  std::string out;
  // The unsigned char keeps bytes from 0x80 up from being sign-extended in the %02x output where
  // char is signed. The bytes 41 0A 5C show as A\x0a\\, and the doubled backslash tells a real one
  // from an escape.
  for (const unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

// Only the two digits after the prefix count, so 0x0F EA gives 15 and the name is never parsed.
std::optional<int> registerOf(std::string_view entry) {
  if (entry.size() < 4 || entry[0] != '0' || (entry[1] != 'x' && entry[1] != 'X')) return std::nullopt;
  const auto v = numtext::parseHexDigits(entry.substr(2, 2));
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

int directionOf(std::string_view text) {
  return numtext::upper(std::string(text)).find("READ") != std::string::npos ? 0 : 1;
}

std::optional<int> dataOf(std::string_view text) {
  if (const std::size_t at = hexPrefixAt(text); at != std::string_view::npos) {
    const auto v = numtext::parseHexDigits(trimRight(text.substr(at + 2)));
    if (!v || *v > 0xFFFF) return std::nullopt;
    return static_cast<int>(*v);
  }
  const auto v = numtext::parseWholeInBlanks(text);
  // Takes both the signed and the unsigned reading of a 16-bit word: -1 is sent as 65535 and
  // -32768 as 32768.
  if (!v || *v < -32768 || *v > 65535) return std::nullopt;
  return static_cast<int>(*v < 0 ? *v + 65536 : *v);
}

std::optional<int> dataFor(std::string_view text, int rw) {
  // A read needs no data, so a blank field stands for 0; text that is there must still be a valid
  // number, even for a read.
  if (rw == 0 && isBlankText(text)) return 0;
  return dataOf(text);
}

std::string dataProblem(std::string_view text) {
  if (isBlankText(text)) return "No data to write: type 0 to 65535";
  return "Not a number from 0 to 65535";
}

std::string resultText(const Reply& reply) {
  switch (reply.kind()) {
    case Reply::Kind::None:
      return kNoValueText;
    case Reply::Kind::Number:
      return std::to_string(reply.number());
    case Reply::Kind::Bytes:
    case Reply::Kind::Text:
      // An empty string would leave the field looking untouched.
      return reply.str().empty() ? std::string("(empty string)") : escaped(reply.str());
  }
  return {};
}

std::string wordText(FrameWord word) {
  char buf[32];
  // Eight digits are a minimum: 0x1A2B shows as 0x00001a2b, and a wider word shows in full. The
  // cast makes the argument match PRIx64 whatever integer type FrameWord is.
  std::snprintf(buf, sizeof buf, "0x%08" PRIx64, static_cast<std::uint64_t>(word));
  return buf;
}

std::optional<std::string_view> registerName(int reg) {
  // The name starts after the prefix, two digits and a space, so 0x31 PWR gives PWR. The view
  // points into a string literal and stays valid after the return.
  for (const char* entry : kRegisterList)
    if (registerOf(entry) == reg) return std::string_view(entry).substr(5);
  return std::nullopt;
}

RegisterCommand::RegisterCommand(RegisterLink& link, LastPackets lastpackets, PollingPause& pause,
                                 std::chrono::milliseconds pollWait)
    : link_(link), lastpackets_(std::move(lastpackets)), pause_(pause), pollWait_(pollWait) {}

// The lambda refers to the router, which must therefore outlive this object.
RegisterCommand::RegisterCommand(ITLARouting& router, PollingPause& pause, std::chrono::milliseconds pollWait)
    : RegisterCommand(
          router, [&router] { return router.lastpackets(); }, pause, pollWait) {}

CommandScreen RegisterCommand::SendCommand(std::string_view registerEntry, std::string_view data,
                                           std::string_view direction) {
  const std::optional<int> reg = registerOf(registerEntry);
  if (!reg) return {"Register is not a number: " + std::string(registerEntry), {}, {}, {}};
  const int rw = directionOf(direction);
  const std::optional<int> value = dataFor(data, rw);
  if (!value) return {dataProblem(data), {}, {}, {}};

  // The hold comes before the sleep, so a poll already under way gets pollWait_ to finish, and it
  // lasts until the function returns, also through an exception. Bad input has returned above and
  // costs no pause.
  const PollingPause::Hold hold = pause_.hold();
  std::this_thread::sleep_for(pollWait_);
  try {
    CommandScreen screen;
    const Reply reply = link_.ITLA(*reg, *value, rw);
    screen.result = resultText(reply);
    // No link: nothing went over the wire, and the status and words of an earlier
    // request would pass for this one's. The fields stay empty, as before any press.
    if (!reply.has_value()) return screen;
    // The last error and the words describe the most recent exchange, so they are fetched while
    // polling is still held.
    screen.status = std::to_string(link_.ITLALastError());
    const auto [sent, received] = lastpackets_();
    screen.sent = wordText(sent);
    screen.received = wordText(received);
    return screen;
  } catch (const std::exception& e) {
    // Failures become result text, so an exception from the request does not leave SendCommand.
    return {std::string("Request failed: ") + e.what(), {}, {}, {}};
  } catch (...) {
    return {"Request failed", {}, {}, {}};
  }
}

}  // namespace lorvex::session
