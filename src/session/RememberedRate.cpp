/*
 * Keeps PORT and BAUDRATE as a pair, so that a stored rate counts only for the port stored beside
 * it.
 */
#include "session/RememberedRate.h"

#include <algorithm>

#include "link/ITLAComms.h"
#include "link/NumberText.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"

namespace lorvex::session {

std::optional<int> rememberedRate(const Configuration& configuration, const std::string& port) {
  // A missing PORT compares unequal to every string, so it ends here too.
  if (configuration.get_config(keys::PORT) != port) return std::nullopt;
  const auto text = configuration.get_config(keys::BAUDRATE);
  if (!text) return std::nullopt;
  const auto rate = numtext::parseWholeNumber(*text);
  const auto& rates = ITLAComms::kProbeRates;
  // The list is checked before the cast, so only a listed probe rate is narrowed to int.
  if (!rate || std::find(rates.begin(), rates.end(), *rate) == rates.end()) return std::nullopt;
  return static_cast<int>(*rate);
}

void rememberConnection(Configuration& configuration, const std::string& port, std::optional<int> rate) {
  configuration.add_config(keys::PORT, port);
  if (rate) {
    configuration.add_config(keys::BAUDRATE, std::to_string(*rate));
  } else if (configuration.get_config(keys::BAUDRATE)) {
    configuration.add_config(keys::BAUDRATE, "");
  }
}

}  // namespace lorvex::session
