#include "remote/RemoteSettings.h"

#include <cstdlib>
#include <optional>

#include "link/NumberText.h"
#include "state/Parameters.h"

namespace lorvex::remote::settings {

std::string accessToken(const Parameters& parameters) {
  if (const char* env = std::getenv(kTokenVariable); env && *env) return env;
  const Value v = parameters.Get_Parameter(REMOTETOKEN);
  return v.has_value() ? v.toString() : std::string();
}

bool refused(const Parameters& parameters, const char* key) {
  const Value v = parameters.Get_Parameter(key);
  if (!v.has_value()) return false;
  const std::string text = numtext::upper(v.toString());
  return text == "FALSE" || text == "OFF" || text == "NO" || text == "0";
}

namespace {

// A number as the store holds it: Configuration.txt's lines come in as text.
std::optional<double> numberOf(const Parameters& parameters, const char* key) {
  const Value v = parameters.Get_Parameter(key);
  if (const auto n = v.asNumber()) return n;
  return v.has_value() ? numtext::parseDecimalInBlanks(v.toString()) : std::nullopt;
}

}  // namespace

std::chrono::milliseconds idleTimeout(const Parameters& parameters) {
  const auto seconds = numberOf(parameters, REMOTEIDLE);
  if (!seconds || !(*seconds > 0) || *seconds > 86400.0 * 365) return std::chrono::minutes(10);
  return std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
}

std::size_t maxClients(const Parameters& parameters) {
  const auto n = numberOf(parameters, REMOTECLIENTS);
  return n && *n >= 1 && *n <= 64 ? static_cast<std::size_t>(*n) : 8;
}

}  // namespace lorvex::remote::settings
