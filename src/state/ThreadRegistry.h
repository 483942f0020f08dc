#pragma once
// Named background threads: loops and button workers start through here, so that
// the close protocol can list the ones still running. It also carries the console's
// stop signal, which ends every worker's pause at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lorvex {

class ThreadRegistry {
 public:
  ThreadRegistry() = default;
  // Stops every pause and waits (bounded) for the threads' last step here: a registry
  // outlives its threads (the window's lives as long as the process; a test's does not).
  ~ThreadRegistry();
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;

  // Starts `work` on a detached thread named `name` (a daemon: it never holds the
  // process back) and keeps the name listed until `work` returns.
  void start(const std::string& name, std::function<void()> work);
  // Names of the threads still running, in the order they started.
  std::vector<std::string> living() const;
  // Waits until no thread is left or `limit` passes; true when none is left.
  bool waitNoneLiving(std::chrono::milliseconds limit) const;

  // The console is closing: every pause ends now, and later ones at once.
  void requestStop();
  bool stopRequested() const;
  // Wakes every pause so that it looks at its own stop condition again.
  void wakeAll();
  // How many wakeAll() calls there have been: a waiter that read it before looking at
  // its condition sees any wake that came after the look.
  unsigned long long wakes() const { return wakes_.load(); }
  // Waits until `deadline`, the console's stop, or `stop()` turning true after a
  // wakeAll(); true when it ended on one of the stops.
  bool waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop);

 private:
  void finished(unsigned long long id);

  struct Entry {
    unsigned long long id;
    std::string name;
  };
  mutable std::mutex mutex_;
  mutable std::condition_variable none_;
  std::vector<Entry> living_;
  unsigned long long nextId_ = 1;

  mutable std::mutex waitMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<unsigned long long> wakes_{0};
};

}  // namespace lorvex
