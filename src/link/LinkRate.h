#pragma once
// The link's baud rate as a caller changes it with the device (the firmware download
// raises it and brings it back). The router implements it; tests script it.

#include <optional>

namespace lorvex {

class LinkRate {
 public:
  virtual ~LinkRate() = default;
  // The rate the open link talks at; no value while no link is open.
  virtual std::optional<int> ITLAGetBaudrate() const = 0;
  // Sets the open link to `newrate`; false when no link is open or the port refused it.
  virtual bool ITLAChangeBaudrate(int newrate) = 0;
};

}  // namespace lorvex
