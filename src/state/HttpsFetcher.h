#pragma once
// Pages of the maker's update server over HTTPS through libcurl (every platform but
// Windows), keeping the rules of UpdateServerClient.

#include <chrono>
#include <optional>
#include <string>

#include "state/UpdateServerClient.h"

namespace lorvex {

class HttpsFetcher : public UpdateServerClient {
 public:
  explicit HttpsFetcher(std::string server, std::string caBundle = {},
                        std::chrono::milliseconds timeout = kDefaultTimeout);

  std::optional<std::string> get(const std::string& path) override;
};

}  // namespace lorvex
