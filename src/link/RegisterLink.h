#pragma once
// What the device model and the measurements need of the link: one request and
// the caller's last status. The router implements it; tests script it.

#include <string>

#include "link/Reply.h"

namespace lorvex {

class RegisterLink {
 public:
  virtual ~RegisterLink() = default;
  virtual Reply ITLA(int reg, int data = 0, int rw = 0) = 0;
  // A command text for a text (SCPI) device.
  virtual Reply ITLA(const std::string& command) = 0;
  virtual int ITLALastError() const = 0;
};

}  // namespace lorvex
