#include "state/WorkerGroup.h"

#include <algorithm>

#include "state/Console.h"

namespace lorvex {

WorkerGroup::~WorkerGroup() {
  stop();
  if (!waitIdle(kFinishLimit))
    consoleLine("A worker still runs after " + std::to_string(kFinishLimit.count()) + " s; its owner is gone");
}

void WorkerGroup::start(const std::string& name, std::function<void()> work) {
  {
    std::lock_guard lock(countMutex_);
    ++running_;
  }
  threads_.start(name, [this, work = std::move(work)] {
    struct Done {
      WorkerGroup* self;
      ~Done() {
        // Notified under the lock: the owner may destroy the group as soon as it sees zero.
        std::lock_guard lock(self->countMutex_);
        --self->running_;
        self->idle_.notify_all();
      }
    } done{this};
    work();
  });
}

bool WorkerGroup::pause(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  return !threads_.waitUntil(deadline, [this] { return stopped_.load(); });
}

bool WorkerGroup::waitFor(std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                          const std::function<bool()>& done) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + limit;
  while (!done()) {
    const auto now = Clock::now();
    if (now >= until) return false;
    const auto step = std::min<Clock::duration>(poll, until - now);
    // `done` is looked at outside the registry's lock: it may take locks of its own.
    if (threads_.waitUntil(now + step, [this] { return stopped_.load(); })) return false;
  }
  return true;
}

bool WorkerGroup::waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Read before the look at `done`, so a wake between the two is not lost.
    const unsigned long long seen = threads_.wakes();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    const bool ended = threads_.waitUntil(until, [this, seen] { return stopped_.load() || threads_.wakes() != seen; });
    if (ended && stopped()) return false;
  }
}

bool WorkerGroup::rest(std::chrono::milliseconds duration, const std::function<bool()>& due) {
  waitFor(duration, [this, &due] { return (ending_ && ending_()) || (due && due()); });
  return !ending();
}

void WorkerGroup::loop(const std::string& name, LoopTiming timing, std::function<void()> pass, std::string farewell,
                       std::function<bool()> due) {
  start(name, [this, timing, pass = std::move(pass), farewell = std::move(farewell), due = std::move(due)] {
    if (rest(timing.startDelay, due)) {
      do pass();
      while (rest(timing.period, due));
    }
    if (!farewell.empty()) consoleLine(farewell);
  });
}

void WorkerGroup::stop() {
  stopped_ = true;
  threads_.wakeAll();
}

bool WorkerGroup::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(countMutex_);
  return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

int WorkerGroup::running() const {
  std::lock_guard lock(countMutex_);
  return running_;
}

}  // namespace lorvex
