#include "remote/RegisterCommands.h"

#include <cstdio>

#include "link/ITLAConstants.h"
#include "remote/DeviceReplies.h"
#include "remote/ScpiFormat.h"

namespace lorvex::remote {

namespace {

struct Request {
  Reply reply;
  int status = 0;
};

// One request of the client's, or the error of one without an answer.
Request ask(const ConsoleAccess& access, const Call& c, int reg, int data, int rw, Outcome& error) {
  if (!access.registerDevice()) {
    error = noDevice();
    return {};
  }
  Request r;
  {
    const auto link = access.transaction(c.client.address());
    r.reply = link->ITLA(reg, data, rw);
    r.status = link->ITLALastError();
  }
  if (!answered(r.reply, r.status)) error = noAnswer(access);
  return r;
}

Outcome readRegister(const ConsoleAccess& access, Call& c) {
  Outcome error;
  const Request r = ask(access, c, static_cast<int>(c.arguments[0].whole()), 0, 0, error);
  if (!error.ok()) return error;
  // A string's reply announced it with status AEA; the fetch that followed leaves 0.
  if (r.reply.isBytes())
    return Outcome::answer(formatWhole(static_cast<long long>(r.reply.str().size())) + "," + formatWhole(ITLA_AEERROR));
  return Outcome::answer(formatWhole(r.reply.number()) + "," + formatWhole(r.status));
}

Outcome writeRegister(const ConsoleAccess& access, Call& c) {
  const int reg = static_cast<int>(c.arguments[0].whole());
  Outcome error;
  const Request r = ask(access, c, reg, static_cast<int>(c.arguments[1].whole()), 1, error);
  if (!error.ok()) return error;
  if (r.status == ITLA_EXERROR) return refused("the write of " + registerText(reg));
  return Outcome::done();
}

Outcome readString(const ConsoleAccess& access, Call& c) {
  const int reg = static_cast<int>(c.arguments[0].whole());
  Outcome error;
  const Request r = ask(access, c, reg, 0, 0, error);
  if (!error.ok()) return error;
  if (!r.reply.isBytes())
    return Outcome::fail(code::kExecution, registerText(reg) + " answered a value (status " + formatWhole(r.status) +
                                               "), not a string; :ITLA:REGister? reads it");
  return Outcome::answer(remote::quoted(aeaText(r.reply.str())));
}

}  // namespace

std::string aeaText(const std::string& bytes) {
  std::size_t end = bytes.size();
  // The padding of the last word (or of a fixed width): NULs and blanks.
  while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == ' ')) --end;
  std::string out;
  for (std::size_t i = 0; i < end; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

void bindRegisterCommands(CommandTable& table, const ConsoleAccess& access) {
  bindRow(table, ":ITLA:REGister", Form::Query, [&access](Call& c) { return readRegister(access, c); });
  bindRow(table, ":ITLA:REGister", Form::Set, [&access](Call& c) { return writeRegister(access, c); });
  bindRow(table, ":ITLA:AEA", Form::Query, [&access](Call& c) { return readString(access, c); });
}

}  // namespace lorvex::remote
