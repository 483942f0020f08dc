/*
 * Changes the holder under mutex_ and reports it after the inner block has released the mutex, so
 * a listener can call holder() without a deadlock. A refused or repeated request() changes nothing
 * and reports nothing.
 */
#include "remote/WriteLock.h"

namespace lorvex::remote {

bool WriteLock::request(std::uint64_t id, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (holder_ && holder_->id != id) return false;
    if (holder_) return true;
    holder_ = Holder{id, name};
  }
  changed();
  return true;
}

bool WriteLock::release(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (!holder_ || holder_->id != id) return false;
    holder_.reset();
  }
  changed();
  return true;
}

void WriteLock::takeLocal() {
  {
    std::lock_guard lock(mutex_);
    // Replaces a client without asking it; that client's later release() then returns false.
    holder_ = Holder{kLocal, "local"};
  }
  changed();
}

std::optional<WriteLock::Holder> WriteLock::holder() const {
  std::lock_guard lock(mutex_);
  return holder_;
}

bool WriteLock::mayWrite(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return !holder_ || holder_->id == id;
}

}  // namespace lorvex::remote
