#pragma once
#include <chrono>

namespace lorvex {

// Seconds on the monotonic clock: the time origin of series and logs is a reading of it.
inline double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace lorvex
