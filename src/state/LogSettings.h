#pragma once
// The log files' settings, as lines of Configuration.txt (in the store) and the environment:
//
//   CSVLOG=FALSE     no session CSV beside the data log (FALSE, OFF, NO or 0 in any case;
//                    anything else, or no line, writes it)
//   LOGSIZECAP=MB    past this many megabytes (10^6 bytes; decimals allowed) the COMS, DATA
//                    and CSV logs each go on in a new file with a new time stamp in its name;
//                    LORVEX_LOGSIZECAP, when set, comes first. No line, 0 or no number: no cap
//
// Read when a log file is created: a change counts from the next connection on.

#include <cstdint>

namespace lorvex {

class Parameters;

inline constexpr const char* kLogSizeCapVariable = "LORVEX_LOGSIZECAP";

bool csvLogOn(const Parameters& parameters);
// The cap in bytes; 0 for none.
std::uint64_t logSizeCapBytes(const Parameters& parameters);

}  // namespace lorvex
