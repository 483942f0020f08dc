#pragma once
// lorvexctl's `laser on|off`: the Settings tab's switch (LaserSwitch) on the command
// line. `on` waits for the pending flags to clear, up to a time limit.

#include <chrono>
#include <optional>
#include <string>

namespace lorvex::ctl {

struct LaserOptions {
  std::string port;
  std::optional<int> baud;  // read/write's rule: exactly this rate, 9600 when none
  bool chassis = false;
  bool on = true;
  std::chrono::seconds wait{120};  // `on` only
};

// Runs the command; the exit code (CtlSupport.h).
int laserCommand(const LaserOptions& options);

}  // namespace lorvex::ctl
