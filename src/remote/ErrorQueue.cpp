/*
 * Adds errors at the back and hands them out from the front.
 */
#include "remote/ErrorQueue.h"

namespace lorvex::remote {

void ErrorQueue::push(ScpiError error) {
  if (entries_.size() < capacity_) {
    entries_.push_back(std::move(error));
    return;
  }
  // The constructor allows no capacity below 2, so back() exists here.
  if (entries_.back().code != code::kQueueOverflow) entries_.back() = {code::kQueueOverflow, {}};
}

std::optional<ScpiError> ErrorQueue::pop() {
  if (entries_.empty()) return std::nullopt;
  ScpiError e = std::move(entries_.front());
  entries_.pop_front();
  return e;
}

}  // namespace lorvex::remote
