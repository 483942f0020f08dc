#pragma once
#include <string>

namespace lorvex {

// Writes one whole line to standard output and flushes it; lines from threads never interleave.
void consoleLine(const std::string& line);

}  // namespace lorvex
