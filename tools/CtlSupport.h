#pragma once
// Small helpers shared by lorvexctl's commands.

#include <optional>
#include <string>

#include "link/Frame.h"
#include "link/Reply.h"

namespace lorvex::ctl {

// Decimal or 0x-hexadecimal, within [lo, hi].
std::optional<long> parseNumber(const std::string& text, long lo, long hi);

std::string hexWord(FrameWord word);
// An AEA string for a terminal: printable ASCII as is, other bytes as \xNN.
std::string printable(const std::string& bytes);
// The value line of a request result.
std::string describeReply(const Reply& reply);

// Exit codes, documented in the usage text.
inline constexpr int kExitOk = 0;
inline constexpr int kExitPort = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoAnswer = 3;
inline constexpr int kExitDeviceStatus = 4;
inline constexpr int kExitTimedOut = 5;

}  // namespace lorvex::ctl
