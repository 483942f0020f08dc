#pragma once
// Pages of the maker's update server over HTTPS (libcurl): the server's certificate
// and host name are verified, redirects are followed a few times and only to HTTPS,
// every request ends within its time-out (a server that never answers cannot hold
// up start-up), and a body larger than kMaxBody is a failed fetch.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "state/PageFetcher.h"

namespace lorvex {

class Configuration;

inline constexpr const char* kDefaultUpdateServer = "https://update.lorvex.com";

class HttpsFetcher : public PageFetcher {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  static constexpr long kMaxRedirects = 3;
  // The server's pages are a few KiB; a body past this is not one of them, and is
  // a failed fetch rather than memory spent on whatever the other end sends.
  static constexpr std::size_t kMaxBody = 512 * 1024;

  // `server` is the address the paths are appended to ("https://host[:port]");
  // `caBundle` a PEM file of trusted authorities, empty for the system's store.
  // `timeout` bounds a whole request, connection and TLS handshake included.
  explicit HttpsFetcher(std::string server, std::string caBundle = {},
                        std::chrono::milliseconds timeout = kDefaultTimeout);

  std::optional<std::string> get(const std::string& path) override;

  // Why the last request brought nothing back (empty after a success).
  std::string lastError() const;
  std::string url(const std::string& path) const;
  const std::string& server() const { return server_; }
  const std::string& caBundle() const { return caBundle_; }

 private:
  std::string server_;
  std::string caBundle_;
  std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  std::string lastError_;
};

struct UpdateServerSettings {
  std::string server;
  std::string caBundle;  // empty: the system's store
};

// The settings UPDATESERVER and CABUNDLE, or the defaults; the environment
// variables LORVEX_UPDATE_SERVER and LORVEX_CA_BUNDLE override both (tests, demos).
UpdateServerSettings updateServerSettings(const Configuration& config);

}  // namespace lorvex
