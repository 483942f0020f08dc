#include "remote/DeviceReplies.h"

#include <cstdio>
#include <stdexcept>

#include "link/ITLAConstants.h"

namespace lorvex::remote {

bool answered(const Reply& reply, int status) {
  if (!reply.has_value() || reply.isText()) return false;
  // A string read to its end leaves status 0 (a chassis hands it over whole: AEA); any
  // other status means a read of it failed and the link filled that read's bytes in.
  if (reply.isBytes()) return status == ITLA_NOERROR || status == ITLA_AEERROR;
  // 0xFFFF is a device's word when a reply with status OK brought it.
  return reply != kNoAnswer && (reply != kTransportError || status == ITLA_NOERROR);
}

Outcome noAnswer(const ConsoleAccess& access) {
  if (!access.registerDevice()) return Outcome::fail(code::kHardwareMissing, "the device has gone: the link is closed");
  return Outcome::fail(code::kHardware, "no answer from the device");
}

Outcome noDevice() { return Outcome::fail(code::kHardwareMissing, "no register device is connected"); }

Outcome refused(const std::string& what) {
  return Outcome::fail(code::kExecution, "the device refused " + what + " (status XE)");
}

std::string registerText(int reg) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", reg & 0xFF);
  return buf;
}

void bindRow(CommandTable& table, std::string_view header, Form form, Handler handler) {
  if (!table.bind(header, form, std::move(handler)))
    throw std::logic_error("no row takes " + std::string(header) + (form == Form::Set ? "" : "?"));
}

Reply ClientLink::ITLA(int reg, int data, int rw) {
  const auto transaction = access_.transaction(client_);
  Reply r = transaction->ITLA(reg, data, rw);
  status_ = transaction->ITLALastError();
  lastFailed_ = !answered(r, status_);
  return r;
}

Reply ClientLink::ITLA(const std::string&) { return Reply::none(); }

}  // namespace lorvex::remote
