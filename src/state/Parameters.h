#pragma once
// The parameter store: one table of named values shared by every thread.
// Keys are case-insensitive; texts lose their blanks when stored.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "state/Value.h"

namespace lorvex {

class Parameters {
 public:
  Parameters();

  void Add_Parameter(std::string_view name, Value value = Value(0));
  Value Get_Parameter(std::string_view name) const;

  // `watcher` runs after every write of `name`, on the writing thread and outside the
  // store's lock, so that threads waiting on that value can be woken instead of
  // looking at it over and over. One watcher a key, wired at start; an empty one removes it.
  void onWrite(std::string_view name, std::function<void()> watcher);

  static std::string normaliseKey(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Value> table_;
  std::unordered_map<std::string, std::function<void()>> watchers_;
};

}  // namespace lorvex
