#pragma once
// The secret that opens every command to a client from another host. It is held here
// only: nothing reads it back out, so it cannot reach a log or the console output.

#include <string>
#include <string_view>

namespace lorvex::remote {

class AccessToken {
 public:
  AccessToken() = default;
  explicit AccessToken(std::string secret) : secret_(std::move(secret)) {}
  AccessToken(const AccessToken&) = delete;
  AccessToken& operator=(const AccessToken&) = delete;
  ~AccessToken();

  bool empty() const { return secret_.empty(); }
  // Whether `offered` is the secret. The time taken depends on the lengths only, not on
  // where the first difference is. An empty token matches nothing.
  bool matches(std::string_view offered) const;

 private:
  std::string secret_;
};

}  // namespace lorvex::remote
