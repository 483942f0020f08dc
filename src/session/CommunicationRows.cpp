/*
 * Turns logged register exchanges into the texts of a table. Words are split by bit position: the
 * register in bits 16 to 23 and the data in the low 16 bits. A description joins the sent word's
 * register and direction with the status judged from the reply.
 */
#include "session/CommunicationRows.h"

#include <cinttypes>
#include <cstdio>

#include "session/RegisterCommand.h"

namespace lorvex::session {

namespace {

std::string upperHex(FrameWord word) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08" PRIX64, static_cast<std::uint64_t>(word));
  return buf;
}

int byteOf(FrameWord word, int shift) { return static_cast<int>((word >> shift) & 0xFF); }

}  // namespace

// For 0x01300064 the cells are "0x01300064", "0x0", "0x1", "0x30" and "0x0064" with 100 below it.
std::array<std::string, 5> wordCells(FrameWord word) {
  const std::string h = upperHex(word);
  const std::string data = h.substr(4);
  return {
      "0x" + h,
      "0x" + h.substr(0, 1),
      "0x" + std::to_string((word >> 24) & 3),
      "0x" + h.substr(2, 2),
      "0x" + data + "\n" + std::to_string(std::stoull(data, nullptr, 16)),
  };
}

std::vector<std::size_t> shownEntries(std::size_t n) {
  std::vector<std::size_t> out;
  // Entry 0 stays out: it is the oldest of the ring, the next to be trimmed.
  for (std::size_t i = n; i > 1 && out.size() < static_cast<std::size_t>(kExchangeRows); --i) out.push_back(i - 1);
  return out;
}

std::string replyStatusName(FrameWord received, bool chassis, int sentRegister) {
  // A value above 32 bits cannot be a reply word, so it marks a missing one. This comes before the
  // split into bytes, which would drop the upper bits.
  if (received > 0xFFFFFFFFu) return "no reply";
  const ReplyValues r{byteOf(received, 24), byteOf(received, 16), byteOf(received, 8), byteOf(received, 0)};
  static constexpr const char* kNames[] = {"OK", "XE", "AEA", "CP"};
  if (!chassis) return checksumOk(r) ? kNames[r.status()] : "checksum";
  // A chassis echoes the register it was asked for; its "ERR" leaves four zeros.
  if (received == 0 && (sentRegister & 0xFF) != 0) return "refused by the chassis";
  return std::string(kNames[r.status()]) + " (chassis)";
}

std::string registerCaption(int reg) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", reg & 0xFF);
  const auto name = registerName(reg);
  return name ? buf + (" " + std::string(*name)) : std::string(buf);
}

std::string exchangeDescription(FrameWord sent, FrameWord received, bool chassis, const std::string& client) {
  // Bit 24 of the sent word is the write flag: 0x01300064 is a write to register 0x30.
  const bool write = (sent >> 24 & 1) != 0;
  const int reg = byteOf(sent, 16);
  return registerCaption(reg) + "\n" + (write ? "write" : "read") + " \u00B7 " +
         replyStatusName(received, chassis, reg) + (client.empty() ? "" : "\nremote " + client);
}

}  // namespace lorvex::session
