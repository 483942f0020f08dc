#pragma once
// Shared by the fuzz targets: a broken property aborts so libFuzzer keeps the input,
// and a fetcher that serves the fuzz input as the page.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "state/PageFetcher.h"

namespace lorvex::fuzzing {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct OnePage : lorvex::PageFetcher {
  std::string page;
  std::optional<std::string> get(const std::string&) override { return page; }
};

}  // namespace lorvex::fuzzing
