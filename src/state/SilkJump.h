#pragma once
// The Silk Jump table download: reads the laser's table of verified channels
// (register REG_Sjumpenable) into the parameter store as SilkJump_Count and
// SilkJump_Frequency_<n>. Lives with the store because its results live there.

#include <functional>
#include <string>

namespace lorvex {

class Parameters;
class RegisterLink;

// A laser's table is far smaller; the bound keeps a device that never reads as the
// end (or an endless run of plausible bytes) from tying up the link for hours.
inline constexpr int kSilkJumpMaxEntries = 4096;

struct SilkJumpOptions {
  int maxEntries = kSilkJumpMaxEntries;
  // Looked at before each entry; true ends the download where it is (a shutdown).
  std::function<bool()> stop;
  // Where the bound and a broken-off download are reported; the console when empty.
  std::function<void(const std::string&)> console;
};

// How a download ended: at the table's end, at maxEntries, or broken off before its end.
enum class SilkJumpEnd { Table, Limit, NoLink, NoAnswer, Stopped };
struct SilkJumpResult {
  int entries = 0;  // SilkJump_Count as the download left it
  SilkJumpEnd end = SilkJumpEnd::Table;
  bool operator==(const SilkJumpResult&) const = default;
};

// Entry n: select it (write 0x4000 + n), read its first number (bytes 0x8000..3);
// a first number of exactly 0.0 is the end of the table unless the second number
// (bytes 4..7) is not 0.0 too. A first number x with -6 < x < 8 is stored as
// 190.0 + x, and SilkJump_Count is set to n after each entry, so during the
// download it lags one behind the stored entries. Anything else ends the table.
// A request that brings no value or no byte (no link, no answer) ends it with the
// entries read so far counted; the result says so, for the caller to tell the operator.
SilkJumpResult SilkJumpDownload(RegisterLink& itla, Parameters& parameters, const SilkJumpOptions& options = {});

// The key of entry n's frequency.
std::string silkJumpFrequencyKey(long long n);

}  // namespace lorvex
