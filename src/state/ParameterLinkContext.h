#pragma once
// The link layer's view of the console state, over the parameter store.

#include "link/LinkContext.h"

namespace lorvex {

class Parameters;

class ParameterLinkContext : public LinkContext {
 public:
  explicit ParameterLinkContext(Parameters& parameters) : p_(parameters) {}

  std::string serial() override;
  std::string timeStamp() override;
  double clockSeconds() override;
  void console(const std::string& line) override;
  std::optional<std::string> coBritePassword() override;
  void setMessage(const std::string& message) override;
  void setDXchannels(int mask) override;

 private:
  Parameters& p_;
};

}  // namespace lorvex
