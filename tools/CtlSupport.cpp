#include "CtlSupport.h"

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "CtlSession.h"
#include "link/NumberText.h"

namespace lorvex::ctl {

// Returns nullopt both for text that is no number and for a number outside the limits, so callers
// give one message for both. "0x10" is 16, while "010" is read in base 10 and is 10, not octal. A
// bare "0x" is too short to count as hexadecimal and goes to the decimal branch.
std::optional<long> parseNumber(const std::string& text, long lo, long hi) {
  // After its own "0x" the C rule still applies: blanks, a sign and a second "0x" pass.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const auto v = hex ? numtext::parseCLong(std::string_view(text).substr(2), 16) : numtext::parseCLong(text, 10);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

std::string hexWord(FrameWord word) {
  char buf[32];
  // Eight digits is a minimum width: 0x1234 prints as 0x00001234, and a word wider than 32 bits
  // prints all its digits. At most 2 + 16 digits and the terminator are needed, well within the
  // buffer.
  std::snprintf(buf, sizeof buf, "0x%08" PRIX64, static_cast<std::uint64_t>(word));
  return buf;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash and the quote are escaped as well, because describeReply puts the result
    // between quotes: a"b followed by a line feed becomes a\x22b\x0A. The loop variable is
    // unsigned so that bytes from 0x80 up do not turn negative and print as more than two digits.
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
    case Reply::Kind::None:
      return "value: none (no link)";
    case Reply::Kind::Number:
      std::snprintf(buf, sizeof buf, "value: %ld (0x%04lX)", reply.number(), reply.number());
      return buf;
    case Reply::Kind::Bytes: {
      // Strings come padded to whole words, some to a fixed width: the padding is no part
      // of the name a script compares, inner bytes are.
      const std::string& bytes = reply.str();
      std::size_t end = bytes.size();
      while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == ' ')) --end;
      std::string line =
          "value: \"" + printable(bytes.substr(0, end)) + "\" (AEA string, " + std::to_string(bytes.size()) + " bytes";
      if (end < bytes.size()) line += ", " + std::to_string(bytes.size() - end) + " of them trailing padding";
      return line + ")";
    }
    case Reply::Kind::Text:
      return "reply: \"" + printable(reply.str()) + "\"";
  }
  return {};
}

namespace {

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int) {
  interrupts.fetch_add(1);
  // Some systems put the default back before calling the handler.
  std::signal(SIGINT, onInterrupt);
}

}  // namespace

InterruptCount::InterruptCount() {
  interrupts = 0;
  previous_ = std::signal(SIGINT, onInterrupt);
}

InterruptCount::~InterruptCount() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

int InterruptCount::count() const { return interrupts.load(); }

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

bool identifyRegisterDevice(CtlSession& s, const std::string& port, bool chassis) {
  if (!s.open(port, std::nullopt, chassis, false)) return false;
  if (s.router.SCPIactive()) {
    std::fprintf(stderr, "lorvexctl: %s holds a text (SCPI) device\n", port.c_str());
    return false;
  }
  s.identification.GetDeviceData();
  return true;
}

}  // namespace lorvex::ctl
