#pragma once
#include <cstdio>
#include <string>

namespace lorvex::testing {

// Bytes for a failure message: printable ASCII as is, the rest as \xNN.
inline std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace lorvex::testing
