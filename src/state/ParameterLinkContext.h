#pragma once
// The link layer's view of the console state, over the parameter store.

#include "link/LinkContext.h"

namespace lorvex {

class Parameters;

// The environment variable that gives the chassis password, before the store's
// COBRITEPASSWORD (the line of Configuration.txt): a script or a shared bench need
// not write it into a file.
inline constexpr const char* kCoBritePasswordVariable = "LORVEX_COBRITEPASSWORD";

class ParameterLinkContext : public LinkContext {
 public:
  explicit ParameterLinkContext(Parameters& parameters) : p_(parameters) {}

  std::string serial() override;
  std::string timeStamp() override;
  double clockSeconds() override;
  void console(const std::string& line) override;
  // LOGSIZECAP, as LogSettings reads it.
  std::uint64_t logSizeCap() override;
  // LORVEX_COBRITEPASSWORD when set and not empty, else COBRITEPASSWORD; none when
  // neither gives one. The one lookup for the window and lorvexctl.
  std::optional<std::string> coBritePassword() override;
  void setMessage(const std::string& message) override;
  void setDXchannels(int mask) override;

 private:
  Parameters& p_;
};

}  // namespace lorvex
