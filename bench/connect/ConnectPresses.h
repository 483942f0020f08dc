#pragma once
// One Connect press at a chosen moment after the window is up, timed through the
// window's test hook to "connected" and to the first graph point.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::bench {

// How often the hook is asked for the window's state after the press: the figures are
// the answers' arrival, late by at most this and one round trip of the hook.
inline constexpr double kStatePollSeconds = 0.010;

struct PressTimes {
  bool ok = false;
  double connected = 0;   // seconds from the press until the window shows itself connected
  double firstPoint = 0;  // until it is connected and its graph shows a point
  std::string failure;    // what the console wrote, when !ok
};

// Starts the window in `workDir` (its configuration file lives there) with `env` added
// to its environment, presses Connect for `port` `offset` seconds after the hook
// announced itself, waits at most 90 s, then closes the window as an operator does.
PressTimes pressConnect(const std::string& port, const std::filesystem::path& workDir, double offset,
                        const std::map<std::string, std::string>& env = {});

// `count` moments for the presses, seconds after the hook is ready, spread over the
// Device loop's 2 s period from 0.5 s on: 0.5, 0.7, ... 2.3, 0.5, ...; with a seed,
// drawn from [0.5, 2.5) instead.
std::vector<double> pressOffsets(int count, std::optional<unsigned> seed);

}  // namespace lorvex::bench
