#pragma once
// What the version checks need of the maker's update server: the body of one page.
// The HTTPS client implements it; tests hand in pages from memory.

#include <optional>
#include <string>

namespace lorvex {

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  // The body of the page at `path` (for example "/GUI_VERSION_STATUS"), whatever the
  // HTTP status; no value when nothing came back (no network, time-out, TLS refused).
  virtual std::optional<std::string> get(const std::string& path) = 0;
};

}  // namespace lorvex
