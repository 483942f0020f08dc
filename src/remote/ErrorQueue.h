#pragma once
// A client's error queue: oldest first, bounded. When it is full the newest entry
// becomes -350 "Queue overflow" and later errors are lost until it has room, as SCPI
// has it, so a client that never reads its errors cannot grow the server's memory.

#include <cstddef>
#include <deque>
#include <optional>

#include "remote/ScpiError.h"

namespace lorvex::remote {

class ErrorQueue {
 public:
  static constexpr std::size_t kDefaultCapacity = 16;
  explicit ErrorQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity < 2 ? 2 : capacity) {}

  void push(ScpiError error);
  // The oldest error, taken off the queue; none when it is empty.
  std::optional<ScpiError> pop();
  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return capacity_; }
  void clear() { entries_.clear(); }

 private:
  std::size_t capacity_;
  std::deque<ScpiError> entries_;
};

}  // namespace lorvex::remote
