#pragma once
// What travels over the router's open port: register requests through the request
// queue (ITLAComms), or command texts to a text device (SCPI). The opening picks one
// and the router hands it every request without asking which it is; each answers
// the kind it does not carry with no value.

#include <memory>
#include <string>

#include "link/Reply.h"
#include "link/SerialPort.h"

namespace lorvex {

// A turn of the port held across several requests: while it lives, no other caller's
// request goes on the wire. Used by the one thread that took it, and kept short: every
// other caller (the polling too) waits for its end.
class PortTurn {
 public:
  virtual ~PortTurn() = default;
  // False when the wait for the turn ran out: its requests then get no answer.
  virtual bool held() const = 0;
  virtual Reply ITLA(int reg, int data, int rw) = 0;
  virtual Reply ITLA(const std::string& command) = 0;
};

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
  // Waits for the port's turn and keeps it until the turn goes. `client` marks its
  // requests in the packet ring and the COMS file (empty: the console's own).
  virtual std::unique_ptr<PortTurn> takeTurn(SerialPort& sercon, std::string client) = 0;
};

}  // namespace lorvex
