/*
 * Holds what the platform HTTPS clients share: joining the server address with a page path,
 * keeping the last error, wording failures and resolving redirects. A back end's get() builds its
 * address with url() and returns through succeeded() or failed(), which set the error text under
 * one mutex. Settings are resolved first, then handed to the factory, which picks the back end at
 * compile time.
 */
#include "state/UpdateServerClient.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "state/Configuration.h"
#ifdef _WIN32
#include "state/WinHttpFetcher.h"
#else
#include "state/HttpsFetcher.h"
#endif

namespace lorvex {

namespace {

// An unset variable and an empty one both come back as "", so neither overrides a setting.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Only the text before the first colon counts: "/a:b" fails on its first character and
// "page?u=a:b" on the "?", so both stay relative. The casts matter because the ctype functions are
// undefined for negative char values.
bool hasScheme(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
  return std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

UpdateServerClient::UpdateServerClient(std::string server, std::string caBundle, std::chrono::milliseconds timeout)
    : server_(std::move(server)), caBundle_(std::move(caBundle)), timeout_(timeout) {
  while (!server_.empty() && server_.back() == '/') server_.pop_back();
}

std::string UpdateServerClient::url(const std::string& path) const {
  return server_ + (path.empty() || path.front() == '/' ? path : "/" + path);
}

std::string UpdateServerClient::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::optional<std::string> UpdateServerClient::succeeded(std::string body) {
  std::lock_guard lock(mutex_);
  lastError_.clear();
  return body;
}

// With requests on several threads, the text kept is that of whichever finished last.
std::optional<std::string> UpdateServerClient::failed(std::string error) {
  std::lock_guard lock(mutex_);
  lastError_ = std::move(error);
  return std::nullopt;
}

std::string UpdateServerClient::tooLarge(const std::string& address) {
  return address + ": page larger than " + std::to_string(kMaxBody / 1024) + " KiB";
}

std::string UpdateServerClient::badStatus(const std::string& address, long status) {
  return address + ": the server answered with HTTP status " + std::to_string(status);
}

std::string redirectTarget(const std::string& from, const std::string& location) {
  if (hasScheme(location)) return location;
  const auto schemeEnd = from.find("://");
  if (schemeEnd == std::string::npos) return location;
  // schemeEnd + 1 keeps the colon, so "https:" is put before "//host/x".
  if (location.rfind("//", 0) == 0) return from.substr(0, schemeEnd + 1) + location;
  const auto pathStart = from.find('/', schemeEnd + 3);
  const std::string origin = from.substr(0, pathStart);
  if (!location.empty() && location.front() == '/') return origin + location;
  if (pathStart == std::string::npos) return origin + "/" + location;
  const std::string path = from.substr(pathStart, from.find_first_of("?#", pathStart) - pathStart);
  if (!location.empty() && location.front() == '?') return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

UpdateServerSettings updateServerSettings(const Configuration& config) {
  UpdateServerSettings s{config.setting("UPDATESERVER", kDefaultUpdateServer), config.setting("CABUNDLE", "")};
  if (std::string env = environment("LORVEX_UPDATE_SERVER"); !env.empty()) s.server = env;
  if (std::string env = environment("LORVEX_CA_BUNDLE"); !env.empty()) s.caBundle = env;
  return s;
}

std::unique_ptr<UpdateServerClient> makeUpdateServerClient(const UpdateServerSettings& settings,
                                                           std::chrono::milliseconds timeout) {
#ifdef _WIN32
  return std::make_unique<WinHttpFetcher>(settings.server, settings.caBundle, timeout);
#else
  return std::make_unique<HttpsFetcher>(settings.server, settings.caBundle, timeout);
#endif
}

}  // namespace lorvex
