#pragma once
#include <stdexcept>

namespace lorvex {

// A transport failure the register layer does not turn into a status itself;
// the router answers it with 65535 and empties the request queue.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lorvex
