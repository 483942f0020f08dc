#include "state/SilkJump.h"

#include <array>
#include <optional>

#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex {

namespace {

// Bytes `first`..`first`+3 of the selected entry as a float; no value when a read
// brought no byte (no link, or a failure value such as 65535 or 65536).
std::optional<double> readNumber(RegisterLink& itla, int first) {
  std::array<int, 4> bytes{};
  for (int k = 0; k < 4; ++k) {
    const Reply r = itla.ITLA(REG_Sjumpenable, SJUMP_BYTE + first + k, 0);
    if (!r.isNumber() || r.number() < 0 || r.number() > 0xFF) return std::nullopt;
    bytes[static_cast<std::size_t>(k)] = static_cast<int>(r.number());
  }
  return F322float(bytes);
}

}  // namespace

std::string silkJumpFrequencyKey(long long n) { return std::string(keys::SilkJump_Frequency_) + std::to_string(n); }

SilkJumpResult SilkJumpDownload(RegisterLink& itla, Parameters& parameters, const SilkJumpOptions& options) {
  const auto console = [&](const std::string& line) {
    if (options.console) options.console(line);
    else consoleLine(line);
  };
  // The entries 0..n-1 are stored whenever the download breaks off at entry n.
  const auto brokenOff = [&](int n, SilkJumpEnd end, const std::string& why) {
    parameters.Add_Parameter(keys::SilkJump_Count, n);
    console("Silk Jump table download stopped at entry " + std::to_string(n) + ": " + why);
    return SilkJumpResult{n, end};
  };
  for (int n = 0;; ++n) {
    if (options.stop && options.stop()) return brokenOff(n, SilkJumpEnd::Stopped, "stopped");
    if (n >= options.maxEntries) {
      parameters.Add_Parameter(keys::SilkJump_Count, n);
      console("Silk Jump table: read no further than " + std::to_string(n) + " entries");
      return {n, SilkJumpEnd::Limit};
    }
    if (!itla.ITLA(REG_Sjumpenable, SJUMP_SELECT + n, 1).has_value())
      return brokenOff(n, SilkJumpEnd::NoLink, "no link");
    std::optional<double> x = readNumber(itla, 0);
    if (!x) return brokenOff(n, SilkJumpEnd::NoAnswer, "no answer");
    if (*x == 0.0) {
      const std::optional<double> second = readNumber(itla, 4);
      if (!second) return brokenOff(n, SilkJumpEnd::NoAnswer, "no answer");
      // Both zero: the end of the table, made to fall outside the bounds below.
      if (*second == 0.0) x = -190.0;
    }
    const bool valid = *x > -6.0 && *x < 8.0;
    if (valid) parameters.Add_Parameter(silkJumpFrequencyKey(n), 190.0 + *x);
    parameters.Add_Parameter(keys::SilkJump_Count, n);
    if (!valid) return {n, SilkJumpEnd::Table};
  }
}

}  // namespace lorvex
