#include "state/ParameterLinkContext.h"

#include <cstdlib>

#include "link/Clock.h"
#include "state/Console.h"
#include "state/LogSettings.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

std::string ParameterLinkContext::serial() { return p_.Get_Parameter(keys::Serial).toString(); }

std::string ParameterLinkContext::timeStamp() { return p_.Get_Parameter(keys::TimeStamp).toString(); }

double ParameterLinkContext::clockSeconds() { return monotonicSeconds(); }

void ParameterLinkContext::console(const std::string& line) { consoleLine(line); }

std::uint64_t ParameterLinkContext::logSizeCap() { return logSizeCapBytes(p_); }

std::optional<std::string> ParameterLinkContext::coBritePassword() {
  // Read at each login, never stored: nothing that lists the store can show it.
  if (const char* env = std::getenv(kCoBritePasswordVariable); env && *env) return std::string(env);
  const auto v = p_.Get_Parameter(keys::COBRITEPASSWORD);
  if (!v.has_value() || v.toString().empty()) return std::nullopt;
  return v.toString();
}

void ParameterLinkContext::setMessage(const std::string& message) { p_.Add_Parameter(keys::Message, message); }

void ParameterLinkContext::setDXchannels(int mask) { p_.Add_Parameter(keys::DXchannels, mask); }

}  // namespace lorvex
