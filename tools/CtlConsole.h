#pragma once
// lorvexctl's read, write, laser and identify while a console (the window, or `lorvexctl
// serve`) holds the port: the console's remote control carries the request, so it
// goes through the console's request queue, its COMS log and its Communication tab.
// The console is found through its rendezvous file (remote/Rendezvous.h).

#include <optional>
#include <string>

namespace lorvex::ctl {

// The exit code of the request when a console serves `port`; none when none does, and
// the caller opens the port itself. Prints as a direct request does, then the line
// "through: ..." naming the console.
std::optional<int> registerThroughConsole(const std::string& port, bool write, int reg, int data);

// laser on|off the same way (:OUTPut, with the console's own wait for the pending flags).
std::optional<int> laserThroughConsole(const std::string& port, bool on);

// identify the same way: what the console's identification holds (*IDN?), as
// `key = value` lines of the keys a direct identify prints first.
std::optional<int> identifyThroughConsole(const std::string& port);

}  // namespace lorvex::ctl
