#include "link/ChassisBypass.h"

#include <optional>
#include <vector>

#include "link/CoBriteLink.h"
#include "link/CoBriteText.h"
#include "link/ITLAComms.h"
#include "link/LinkContext.h"
#include "link/LinkError.h"

namespace lorvex {

namespace {

// The chassis' reply up to its ";", or no value when none came in time. What is
// already in is taken at once; otherwise the read waits on the port for the next
// byte, never past the reply's deadline.
std::optional<std::string> readReply(SerialPort& sercon) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + ChassisBypass::kReplyWait;
  // The wait shortens the port's read time-out; the link's own comes back after.
  struct RestoreTimeout {
    SerialPort& port;
    ~RestoreTimeout() { port.setReadTimeout(kRegisterReadTimeout); }
  } restore{sercon};
  std::string text;
  std::vector<std::uint8_t> buf;
  while (text.find(';') == std::string::npos && Clock::now() < deadline) {
    const long n = sercon.waiting();
    if (n < 0) break;
    if (n == 0) {
      sercon.setReadTimeout(std::chrono::duration<double>(deadline - Clock::now()).count());
      buf.resize(1);
    } else {
      buf.resize(static_cast<std::size_t>(n));
    }
    const long got = sercon.read(buf.data(), buf.size());
    if (got < 0) break;
    text.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
  }
  if (text.find(';') == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

OpenedLink ChassisBypass::open(ITLAComms& link, const PortOpener& opener, const std::string& port, int,
                               std::optional<int>) {
  link.setLastError(ITLA_NOERROR);
  OpenResult opened = opener(port, kBaud, kRegisterReadTimeout);
  if (!opened.port) return link.failedOpening(ITLA_ERROR_SERPORT, ITLA_ERROR_SERPORT, opened.message);
  std::unique_ptr<SerialPort> sercon = std::move(opened.port);
  const auto password = context_.coBritePassword();
  if (!password || password->empty()) {
    // Never send an empty login: it would only teach the chassis to lock us out.
    context_.console(kNoCoBritePassword);
    sercon->close();
    return link.failedOpening(ITLA_ERROR_SERBAUD, ITLA_ERROR_SERBAUD, kNoCoBritePassword);
  }
  sercon->discardInput();
  const auto wait = link.collectWait();
  auto loginTaken = [&]() {
    // The password goes to the chassis only: never into a console line, a log or the ring.
    writeText(*sercon, "pass " + *password + ";");
    const std::string answer = collectAnswer(*sercon, wait, context_);
    return answer.find("accepted") != std::string::npos ||
           (address_.dx && answer.substr(0, 5).find(';') != std::string::npos);
  };
  if (!loginTaken() && !loginTaken()) {
    sercon->close();
    return link.failedOpening(ITLA_ERROR_SERBAUD, ITLA_ERROR_SERBAUD, "CoBrite login not accepted");
  }
  writeText(*sercon, "quiet 1;");
  collectAnswer(*sercon, wait, context_);
  OpenedLink out;
  out.port = std::move(sercon);
  return out;
}

Transport::SendResult ChassisBypass::Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) {
  writeText(sercon, bypassCommand(address_.slot, b0, b1, b2, b3));
  return SendResult::Sent;
}

Transport::Received ChassisBypass::Receive_response(SerialPort& sercon) {
  const std::optional<std::string> text = readReply(sercon);
  if (!text) return {kFailedReply, ITLA_CPERROR};
  const CoBriteReply reply = parseCoBriteReply(*text, address_.dx);
  switch (reply.kind) {
    case CoBriteReply::Kind::Refused:
      return {reply.values, ITLA_NOERROR};  // the status the request began with
    case CoBriteReply::Kind::Aea:
      lastString_ = reply.text;
      break;
    case CoBriteReply::Kind::Invalid:
    case CoBriteReply::Kind::Values:
      break;
  }
  return {reply.values, reply.values.b0 & 3};
}

// Each command gets its own text answer, so nothing can fall out of step: one attempt.
Transport::Received ChassisBypass::exchange(SerialPort& sercon, const Frame& frame) {
  Send_command(sercon, frame[0], frame[1], frame[2], frame[3]);
  return Receive_response(sercon);
}

Transport::Fetched ChassisBypass::AEA(SerialPort&, int, int status, const Closing&) {
  // The chassis fetched the string itself; its reply is all there is.
  const auto bytes = parseCoBriteAea(lastString_);
  if (!bytes) throw LinkError("chassis string reply holds a field that is not a byte");
  return {*bytes, status};
}

}  // namespace lorvex
