#pragma once
// Reading the text commands the chassis and text devices take; their numbers are read
// with lorvex::numtext::parseFromCharsInt (a '-' but no '+', nothing around).

#include <string_view>

namespace sim {

// Without leading and trailing blanks.
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace sim
