#pragma once
// What travels over the router's open port: register requests through the request
// queue (ITLAComms), or command texts to a text device (SCPI). The opening picks one
// and the router hands it every request without asking which it is; each answers
// the kind it does not carry with no value.

#include <string>

#include "link/Reply.h"
#include "link/SerialPort.h"

namespace lorvex {

class PortLink {
 public:
  virtual ~PortLink() = default;

  virtual Reply ITLA(SerialPort& sercon, int reg, int data, int rw) = 0;
  virtual Reply ITLA(SerialPort& sercon, const std::string& command) = 0;
  // Changes the rate of the open port.
  virtual bool changeBaudRate(SerialPort& sercon, int rate) = 0;
  // Closes `sercon` once no exchange is using it.
  virtual void closePort(SerialPort& sercon) = 0;
  // A text (SCPI) device is on the port.
  virtual bool textDevice() const = 0;
};

}  // namespace lorvex
