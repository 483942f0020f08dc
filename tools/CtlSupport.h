#pragma once
// Small helpers shared by lorvexctl's commands.

#include <optional>
#include <string>

#include "link/Frame.h"
#include "link/Reply.h"

namespace lorvex::ctl {

struct CtlSession;

// Decimal or 0x-hexadecimal, within [lo, hi].
std::optional<long> parseNumber(const std::string& text, long lo, long hi);

std::string hexWord(FrameWord word);
// An AEA string for a terminal: printable ASCII as is, other bytes as \xNN.
std::string printable(const std::string& bytes);
// The value line of a request result; an AEA string without its trailing padding
// (NULs and blanks), whose length the line still gives.
std::string describeReply(const Reply& reply);

// Whether stderr is a terminal, where a progress line is rewritten in place.
bool stderrIsTerminal();

// Counts Ctrl-C (SIGINT) while it lives, from 0, and then puts the handler before it back.
// The handler only adds to a lock-free counter; a watcher thread acts on it, since what a
// stop takes (locks, wakes) is no handler's to do. One at a time.
class InterruptCount {
 public:
  InterruptCount();
  ~InterruptCount();
  InterruptCount(const InterruptCount&) = delete;
  InterruptCount& operator=(const InterruptCount&) = delete;
  int count() const;

 private:
  void (*previous_)(int);
};

// Opens `port` (through a chassis when `chassis`) and runs identification; false, said
// why, when no register device answered there.
bool identifyRegisterDevice(CtlSession& s, const std::string& port, bool chassis);

// Exit codes, documented in the usage text.
inline constexpr int kExitOk = 0;
inline constexpr int kExitPort = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoAnswer = 3;
inline constexpr int kExitDeviceStatus = 4;
inline constexpr int kExitTimedOut = 5;
// scpi: the device answered in the register protocol; it takes no text commands.
inline constexpr int kExitNotText = 8;

}  // namespace lorvex::ctl
