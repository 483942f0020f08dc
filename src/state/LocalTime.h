#pragma once
// The local calendar fields of a time, on either platform (localtime is not thread-safe).

#include <ctime>

namespace lorvex {

inline std::tm localFields(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

}  // namespace lorvex
