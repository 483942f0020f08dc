#pragma once
// lorvex-sim's command line, read by the option table (Options.h).

#include <optional>
#include <span>
#include <string>

#include "Setup.h"

namespace sim {

// A setup to go on with, or the end of the program.
struct Parsed {
  Setup setup;
  std::optional<int> exitCode;  // set: the program ends with it, after `message` on stderr
  std::string message;
};

// `args` without the program's name. Stops at the first option it refuses (exit code 2,
// with why) and at --help (0, with the usage); what applies to which profile is
// checked afterwards (setupProblem), once the profile is known.
Parsed parseCommandLine(std::span<const std::string> args);

}  // namespace sim
