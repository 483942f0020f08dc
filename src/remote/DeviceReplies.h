#pragma once
// How the instrument's rows read what the link brought: whether a request got the
// device's answer, and the error a client gets when it did not or when the device
// refused. Also a link whose every request is a transaction of its own, for the waits
// that must let the polling in between.

#include <string>

#include "link/RegisterLink.h"
#include "link/Reply.h"
#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"

namespace lorvex::remote {

// Whether a request brought the device's answer: a value or a string, not the
// no-response value, not the router's transport error (65535 with a failing status),
// not "nothing travelled".
bool answered(const Reply& reply, int status);

// What a client gets for a request without an answer: -241 once the device has gone
// (the watchdog closed the link), else -240.
Outcome noAnswer(const ConsoleAccess& access);
// No register device is connected: -241.
Outcome noDevice();
// The device answered XE to `what` ("the write of 0x32"): -200.
Outcome refused(const std::string& what);

// "0x32"
std::string registerText(int reg);

// CommandTable::bind for a row that must be there: std::logic_error when none takes `header`.
void bindRow(CommandTable& table, std::string_view header, Form form, Handler handler);

// Every request a transaction of its own, marked with the client: a wait of seconds for
// the pending flags must let the polling and the other clients in between its reads.
// Remembers whether the last request got an answer, since the no-response value ends a
// wait for the pending flags as a settled laser does.
class ClientLink final : public RegisterLink {
 public:
  ClientLink(const ConsoleAccess& access, std::string client) : access_(access), client_(std::move(client)) {}

  Reply ITLA(int reg, int data = 0, int rw = 0) override;
  Reply ITLA(const std::string& command) override;
  int ITLALastError() const override { return status_; }

  bool lastFailed() const { return lastFailed_; }

 private:
  const ConsoleAccess& access_;
  std::string client_;
  int status_ = 0;
  bool lastFailed_ = false;
};

}  // namespace lorvex::remote
