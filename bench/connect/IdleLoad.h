#pragma once
// The console connected to a simulated LXTR700 and left alone: CPU and resident set
// per minute from the connection on, until it has sat a given number of minutes with
// its graph full.

#include <chrono>
#include <functional>
#include <string>

namespace lorvex::bench {

struct IdleOptions {
  int minutes = 3;
  bool xvfb = false;  // the window on an X server of its own instead of the offscreen platform
  // The graph counts as full from the first minute that ends with this many points
  // shown, or with fewer than the minute before (the series store keeps up to 1000 and
  // halves past that, so a graph left running shows 500 to 1000).
  int fullPoints = 950;
  int fillLimitMinutes = 20;
};

// One measured minute; a figure below 0 is unknown.
struct IdleMinute {
  int minute = 0;
  double console = -1, simulator = -1, xserver = -1;  // percent of one core
  double consoleMb = -1;                              // the console's resident set at the minute's end
  long graphPoints = -1;                              // what the graph shows at the minute's end
  bool full = false;                                  // the graph had filled by the minute's end
};

// `note` hears of the stages (connected, graph full); `row` gets each minute, `options.minutes`
// of them full. False when the console did not come up, connect, fill its graph in time
// or stay connected.
bool idleLoad(const IdleOptions& options, const std::function<void(const std::string&)>& note,
              const std::function<void(const IdleMinute&)>& row);

}  // namespace lorvex::bench
