#pragma once
// Pages of the maker's update server over HTTPS on Windows, through WinHTTP: no
// libcurl or OpenSSL to ship, and the server's certificate is checked against the
// system's certificate store, the one the user's Windows trusts. A CA bundle file
// is not used there (WinHTTP takes no PEM file); when one is set, a certificate
// failure says so. Keeps the rules of UpdateServerClient.

#include <chrono>
#include <optional>
#include <string>

#include "state/UpdateServerClient.h"

namespace lorvex {

class WinHttpFetcher : public UpdateServerClient {
 public:
  explicit WinHttpFetcher(std::string server, std::string caBundle = {},
                          std::chrono::milliseconds timeout = kDefaultTimeout);

  std::optional<std::string> get(const std::string& path) override;
};

}  // namespace lorvex
