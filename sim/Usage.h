#pragma once
// lorvex-sim --help: the options and the run-time commands, as the option table
// (Options.h) lists them.

#include <string>

namespace sim {

std::string usageText();

}  // namespace sim
