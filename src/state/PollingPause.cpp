#include "state/PollingPause.h"

#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

PollingPause::PollingPause(Parameters& parameters) : parameters_(parameters) {}

PollingPause::Hold& PollingPause::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    other.owner_ = nullptr;
  }
  return *this;
}

void PollingPause::Hold::release() {
  if (PollingPause* owner = owner_) {
    owner_ = nullptr;
    owner->giveBack();
  }
}

PollingPause::Hold PollingPause::hold() {
  std::lock_guard lock(mutex_);
  ++holds_;
  publish();
  return Hold(this);
}

void PollingPause::giveBack() {
  std::lock_guard lock(mutex_);
  if (holds_ > 0) --holds_;
  publish();
}

void PollingPause::pauseUntilConnected() {
  std::lock_guard lock(mutex_);
  untilConnected_ = true;
  publish();
}

void PollingPause::connected() {
  std::lock_guard lock(mutex_);
  untilConnected_ = false;
  publish();
}

int PollingPause::holds() const {
  std::lock_guard lock(mutex_);
  return holds_;
}

// Written under the lock, so that two threads changing the count cannot leave the
// key with the older of their two values.
void PollingPause::publish() { parameters_.Add_Parameter(keys::DoNotTest, untilConnected_ || holds_ > 0); }

}  // namespace lorvex
