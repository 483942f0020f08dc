#include "state/LogSettings.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "link/NumberText.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

bool csvLogOn(const Parameters& parameters) {
  const Value v = parameters.Get_Parameter(keys::CSVLOG);
  if (!v.has_value()) return true;
  const std::string text = numtext::upper(v.toString());
  return !(text == "FALSE" || text == "OFF" || text == "NO" || text == "0");
}

std::uint64_t logSizeCapBytes(const Parameters& parameters) {
  std::optional<double> megabytes;
  if (const char* env = std::getenv(kLogSizeCapVariable); env && *env) {
    megabytes = numtext::parseDecimalInBlanks(env);
  } else {
    const Value v = parameters.Get_Parameter(keys::LOGSIZECAP);
    megabytes = v.asNumber();
    if (!megabytes && v.has_value()) megabytes = numtext::parseDecimalInBlanks(v.toString());
  }
  // Below a byte, or beyond what any disk holds (10^12 MB), is no cap.
  if (!megabytes || !std::isfinite(*megabytes) || *megabytes * 1e6 < 1 || *megabytes > 1e12) return 0;
  return static_cast<std::uint64_t>(*megabytes * 1e6);
}

}  // namespace lorvex
