/*
 * Replaces bytes unfit for a file name one for one, and separately strips blanks from the ends of
 * a text.
 */
#include "link/SafeName.h"

namespace lorvex {

std::string safeFileComponent(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    // A dot next to another dot could spell "..": keep single dots only.
    if (c == '.' && !out.empty() && out.back() == '.') {
      out.back() = '_';
      out += '_';
      continue;
    }
    out += plain ? c : '_';
  }
  return out;
}

std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Without this return, substr would throw on a blank text.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace lorvex
