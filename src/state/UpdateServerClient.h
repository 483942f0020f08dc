#pragma once
// The maker's update server: the settings that name it and the HTTPS client the
// version checks fetch its pages with. Each platform brings its own HTTPS back end
// (libcurl: HttpsFetcher; Windows: WinHttpFetcher), and both keep the same rules:
// the server's certificate and host name are verified, redirects are followed a
// few times and only to HTTPS, a request ends within its time-out (a server that
// never answers cannot hold up start-up), a body larger than kMaxBody is a failed
// fetch, TLS older than 1.2 is refused whatever the system allows, and a status
// other than 200 is a failed fetch (a 404 page is not the page asked for).

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "state/PageFetcher.h"

namespace lorvex {

class Configuration;

inline constexpr const char* kDefaultUpdateServer = "https://update.lorvex.com";

class UpdateServerClient : public PageFetcher {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};
  static constexpr long kMaxRedirects = 3;
  // The server's pages are a few KiB; a body past this is not one of them, and is
  // a failed fetch rather than memory spent on whatever the other end sends.
  static constexpr std::size_t kMaxBody = 512 * 1024;

  // Why the last request brought nothing back (empty after a success).
  std::string lastError() const;
  std::string url(const std::string& path) const;
  const std::string& server() const { return server_; }
  const std::string& caBundle() const { return caBundle_; }

 protected:
  // `server` is the address the paths are appended to ("https://host[:port]");
  // `caBundle` a PEM file of trusted authorities, empty for the system's store.
  // `timeout` bounds a whole request, connection and TLS handshake included.
  UpdateServerClient(std::string server, std::string caBundle, std::chrono::milliseconds timeout);

  std::chrono::milliseconds timeout() const { return timeout_; }
  // What get() returns: the body after a success, else nothing and `error` kept
  // for lastError(). Requests may run on several threads at once.
  std::optional<std::string> succeeded(std::string body);
  std::optional<std::string> failed(std::string error);
  // "<address>: page larger than 512 KiB"
  static std::string tooLarge(const std::string& address);
  // "<address>: the server answered with HTTP status 404"
  static std::string badStatus(const std::string& address, long status);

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

// Where a redirect's Location points, read against the HTTPS address that sent it:
// absolute, scheme-relative ("//host/x"), from the root ("/x") or beside the page ("x").
std::string redirectTarget(const std::string& from, const std::string& location);

// The platform's HTTPS client for these settings.
std::unique_ptr<UpdateServerClient> makeUpdateServerClient(
    const UpdateServerSettings& settings, std::chrono::milliseconds timeout = UpdateServerClient::kDefaultTimeout);

}  // namespace lorvex
