/*
 * Runs work on detached threads and keeps a list of those that have not finished, so that a
 * closing program can name them or wait for them. Two mutexes split the state: mutex_ guards the
 * list and the ids, waitMutex_ the stop flag and the changes to the wake count. A thread is listed
 * by start() and unlisted by finished(), while requestStop() and wakeAll() reach the pauses
 * sitting in waitUntil().
 */
#include "state/ThreadRegistry.h"

#include <algorithm>
#include <memory>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace lorvex {

ThreadRegistry::~ThreadRegistry() {
  requestStop();
  std::unique_lock lock(mutex_);
  none_.wait_for(lock, std::chrono::seconds(15), [this] { return living_.empty(); });
}

void ThreadRegistry::start(const std::string& name, std::function<void()> work) {
  unsigned long long id;
  {
    // Listed before the thread exists, so even work that returns at once finds its entry to
    // remove.
    std::lock_guard lock(mutex_);
    id = nextId_++;
    living_.push_back({id, name});
  }
  std::thread([this, id, name, work = std::move(work)] {
#ifdef __linux__
    // Linux refuses a name longer than 15 characters outright, so it is cut first.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
    struct Done {
      ThreadRegistry* self;
      unsigned long long id;
      ~Done() { self->finished(id); }
    } done{this, id};
    work();
  }).detach();
}

void ThreadRegistry::finished(unsigned long long id) {
  std::lock_guard lock(mutex_);
  // Matched by id, because two threads may share a name.
  living_.erase(std::remove_if(living_.begin(), living_.end(), [id](const Entry& e) { return e.id == id; }),
                living_.end());
  // Under the lock: the destructor may end the registry as soon as it sees none left.
  none_.notify_all();
}

std::vector<std::string> ThreadRegistry::living() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : living_) names.push_back(e.name);
  return names;
}

bool ThreadRegistry::waitNoneLiving(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return none_.wait_for(lock, limit, [this] { return living_.empty(); });
}

void ThreadRegistry::requestStop() {
  {
    std::lock_guard lock(waitMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

bool ThreadRegistry::stopRequested() const {
  std::lock_guard lock(waitMutex_);
  return stopping_;
}

void ThreadRegistry::wakeAll() {
  // Taking the lock orders the waker's flag before a waiter's check, so no wake is lost.
  {
    std::lock_guard lock(waitMutex_);
    ++wakes_;
  }
  wake_.notify_all();
}

bool ThreadRegistry::waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop) {
  std::unique_lock lock(waitMutex_);
  // stop() runs with waitMutex_ held, so it must not call stopRequested(), wakeAll() or
  // waitUntil() on this registry.
  return wake_.wait_until(lock, deadline, [&] { return stopping_ || (stop && stop()); });
}

}  // namespace lorvex
