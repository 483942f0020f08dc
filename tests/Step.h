#pragma once
// A point a worker stops at until the test lets it go on, so that another thread can act
// while the worker is in the middle of something (inside a request, holding the link).

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lorvex::testing {

class Step {
 public:
  // On the worker: marks the step reached and waits until it is opened; at once once open.
  void reach() {
    std::unique_lock lock(m_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  // On the test: false only when the worker never came, within a bound meant to catch a hang.
  bool waitReached() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return reached_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool reached_ = false, open_ = false;
};

}  // namespace lorvex::testing
