#pragma once
// The background work of one owner (a tab, the connect sequence): named threads
// started through the ThreadRegistry, pauses that the owner's stop or the console's
// stop end at once, and a bounded wait for the threads when the owner goes away.
//
// An owner declares its WorkerGroup as its last member, so that the group (and its
// wait for the threads) goes first, while everything the threads use still exists.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "state/ThreadRegistry.h"

namespace lorvex {

class WorkerGroup {
 public:
  // How long the destructor waits for the threads; a request in flight ends within
  // the link's own time-outs, well inside it.
  static constexpr std::chrono::seconds kFinishLimit{15};

  // `ending`, when given, is what besides a stop ends the group's loops and rests: the
  // console's SHUTDOWN. Whatever makes it true must wake the registry (wakeAll).
  explicit WorkerGroup(ThreadRegistry& threads, std::function<bool()> ending = {})
      : threads_(threads), ending_(std::move(ending)) {}
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  // Starts `work` on a thread named `name`; counted until it returns.
  void start(const std::string& name, std::function<void()> work);

  // Waits `duration`; false when it ended early on a stop (the group's or the console's).
  bool pause(std::chrono::milliseconds duration);
  // Waits until `done()` (looked at every `poll` and on every wake) or `limit`;
  // true when `done()` held, false on the limit or a stop.
  bool waitFor(std::chrono::milliseconds limit, std::chrono::milliseconds poll, const std::function<bool()>& done);
  // The same without polling: `done()` is looked at first and after every wake of the
  // registry (wakeAll), so whatever makes it true must wake the registry, as a write of
  // SHUTDOWN does in the console's core. An idle loop then costs nothing between passes.
  bool waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done);

  // The one wait of a loop: `duration`, ended early by a stop or by `ending`, without
  // polling. False when the loop should end. `due`, when given, ends it early too (true
  // then): work that is wanted now, looked at first and on every wake of the registry,
  // so whatever makes it true must wake the registry.
  bool rest(std::chrono::milliseconds duration, const std::function<bool()>& due = {});
  // True once a stop came or `ending` holds.
  bool ending() const { return stopped() || (ending_ && ending_()); }

  struct LoopTiming {
    std::chrono::milliseconds startDelay{0};  // before the first pass
    std::chrono::milliseconds period{0};      // between passes
  };
  // Every loop of the console: on a thread named `name`, rests `startDelay`, then runs
  // `pass` every `period` until a stop or `ending`; then says `farewell` on the console.
  // `due` (see rest) runs the next pass early, when the loop's work is wanted at once.
  void loop(const std::string& name, LoopTiming timing, std::function<void()> pass, std::string farewell,
            std::function<bool()> due = {});

  // Ends every pause now and later ones at once; the threads finish their step.
  void stop();
  bool stopped() const { return stopped_ || threads_.stopRequested(); }

  // Waits for every thread to return, up to `limit`; false when some still run.
  bool waitIdle(std::chrono::milliseconds limit);
  int running() const;

  ThreadRegistry& registry() { return threads_; }

 private:
  ThreadRegistry& threads_;
  const std::function<bool()> ending_;
  std::atomic<bool> stopped_{false};
  mutable std::mutex countMutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace lorvex
