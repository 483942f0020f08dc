#include "state/ParameterLinkContext.h"

#include "link/Clock.h"
#include "state/Console.h"
#include "state/Parameters.h"

namespace lorvex {

std::string ParameterLinkContext::serial() { return p_.Get_Parameter("Serial").toString(); }

std::string ParameterLinkContext::timeStamp() { return p_.Get_Parameter("TimeStamp").toString(); }

double ParameterLinkContext::sessionSeconds() {
  auto origin = p_.Get_Parameter("sessiontime").asNumber();
  if (!origin) {
    p_.Add_Parameter("sessiontime", 0.0);
    origin = 0.0;
  }
  return monotonicSeconds() - *origin;
}

void ParameterLinkContext::console(const std::string& line) { consoleLine(line); }

std::optional<std::string> ParameterLinkContext::coBritePassword() {
  const auto v = p_.Get_Parameter("COBRITEPASSWORD");
  if (!v.has_value()) return std::nullopt;
  return v.toString();
}

void ParameterLinkContext::setMessage(const std::string& message) { p_.Add_Parameter("Message", message); }

void ParameterLinkContext::setDXchannels(int mask) { p_.Add_Parameter("DXchannels", mask); }

}  // namespace lorvex
