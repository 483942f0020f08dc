#pragma once
// lorvexctl's `poll`: the graph tab's polling on the command line, as rows on stdout
// (or CSV records for a spreadsheet) and the console's DATA file.

#include <string>

namespace lorvex::ctl {

struct PollOptions {
  std::string port;
  bool chassis = false;
  long seconds = 5;
  // stdout holds only the CSV header and records; every other line goes to stderr.
  bool csv = false;
};

// Runs the command; the exit code (CtlSupport.h).
int pollCommand(const PollOptions& options);

}  // namespace lorvex::ctl
