#pragma once
// The parameter store: one table of named values shared by every thread.
// Keys are case-insensitive; texts lose their blanks when stored.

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

  static std::string normaliseKey(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Value> table_;
};

}  // namespace lorvex
