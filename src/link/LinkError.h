#pragma once
#include <stdexcept>

namespace lorvex {

// A transport failure the register layer does not turn into a status itself;
// the router answers it with 65535 and empties the request queue.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A waiting request whose ticket went when the queue was emptied. It ends like a
// transport failure, but must not empty the queue again: that would abandon the
// requests made after the emptying, and theirs the next ones, without end.
class RequestAbandoned : public LinkError {
 public:
  using LinkError::LinkError;
};

}  // namespace lorvex
