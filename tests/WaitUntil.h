#pragma once
// Waiting for what another thread does, without guessing how long it takes.

#include <chrono>
#include <thread>

namespace lorvex::testing {

// Polls `done` until it holds; false only when it never came within a bound meant
// to catch a hang, not to time anything.
template <class Done>
bool waitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lorvex::testing
