#include "CtlSupport.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace lorvex::ctl {

std::optional<long> parseNumber(const std::string& text, long lo, long hi) {
  if (text.empty()) return std::nullopt;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* start = text.c_str() + (hex ? 2 : 0);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(start, &end, hex ? 16 : 10);
  if (errno != 0 || end == start || *end != '\0' || v < lo || v > hi) return std::nullopt;
  return v;
}

std::string hexWord(FrameWord word) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08" PRIX64, static_cast<std::uint64_t>(word));
  return buf;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string describeReply(const Reply& reply) {
  char buf[64];
  switch (reply.kind()) {
    case Reply::Kind::None: return "value: none (no link)";
    case Reply::Kind::Number:
      std::snprintf(buf, sizeof buf, "value: %ld (0x%04lX)", reply.number(), reply.number());
      return buf;
    case Reply::Kind::Bytes: return "value: \"" + printable(reply.str()) + "\" (AEA string, " +
                                    std::to_string(reply.str().size()) + " bytes)";
    case Reply::Kind::Text: return "reply: \"" + printable(reply.str()) + "\"";
  }
  return {};
}

}  // namespace lorvex::ctl
