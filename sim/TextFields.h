#pragma once
// Reading the text commands the chassis and text devices take.

#include <charconv>
#include <optional>
#include <string_view>

namespace sim {

// Without leading and trailing blanks.
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The whole of `s` as a number in `base`; nothing else around it.
inline std::optional<int> parseInt(std::string_view s, int base = 10) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace sim
