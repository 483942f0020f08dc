#pragma once
// Small text helpers the tabs' logic shares: a reply's number, printf-style texts and
// operator entries without their surrounding blanks.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "link/Reply.h"

namespace lorvex::session {

// The reply's value, or none when the request brought no number back.
inline std::optional<long> number(const Reply& r) {
  if (!r.isNumber()) return std::nullopt;
  return r.number();
}

// snprintf into a string sized to the text: a reading a device sends may have hundreds of
// digits, and a text cut short would lose its unit.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  const int n = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

inline std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace lorvex::session
