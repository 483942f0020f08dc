#pragma once
// A slow wave with a little jitter on top, so simulated readings look measured.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace sim {

// The offset at `seconds` for a drift of +-`amplitude` (plus a quarter of it as
// jitter that changes every 100 ms); 0 when amplitude <= 0.
inline int drift(int amplitude, double periodSeconds, double seconds) {
  if (amplitude <= 0) return 0;
  const double wave = amplitude * std::sin(2 * std::numbers::pi * seconds / periodSeconds);
  // Through a signed integer: times before the model's origin are fine too.
  const auto bucket = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(seconds * 10)));
  const std::uint64_t h = (bucket + 1) * 0x9E3779B97F4A7C15ull;
  const int jitterRange = amplitude / 4;
  const int jitter = jitterRange > 0 ? static_cast<int>((h >> 33) % (2 * jitterRange + 1)) - jitterRange : 0;
  return static_cast<int>(std::lround(wave)) + jitter;
}

}  // namespace sim
