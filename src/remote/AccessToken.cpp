#include "remote/AccessToken.h"

namespace lorvex::remote {

AccessToken::~AccessToken() {
  // Not left behind in freed memory.
  volatile char* p = secret_.data();
  for (std::size_t i = 0; i < secret_.size(); ++i) p[i] = 0;
}

bool AccessToken::matches(std::string_view offered) const {
  if (secret_.empty()) return false;
  unsigned diff = offered.size() == secret_.size() ? 0 : 1;
  for (std::size_t i = 0; i < offered.size(); ++i)
    diff |= static_cast<unsigned char>(offered[i]) ^ static_cast<unsigned char>(secret_[i % secret_.size()]);
  return diff == 0;
}

}  // namespace lorvex::remote
