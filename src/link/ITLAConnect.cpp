// Link opening: baud-rate discovery on a direct link, login on a chassis,
// and the chassis' side of a register reply.

#include <thread>

#include "link/CoBriteLink.h"
#include "link/CoBriteText.h"
#include "link/ITLAComms.h"
#include "link/LinkContext.h"
#include "link/LinkError.h"

namespace lorvex {

namespace {

constexpr double kReadTimeout = 0.25;
constexpr int kCoBriteBaud = 115200;

// The rate after `rate` in the probe list (4800, where the counter starts, comes
// before its first); 0 after the last.
int nextRate(int rate) {
  const auto& rates = ITLAComms::kProbeRates;
  if (rate < rates.front()) return rates.front();
  for (std::size_t i = 0; i + 1 < rates.size(); ++i)
    if (rates[i] == rate) return rates[i + 1];
  return 0;
}

}  // namespace

ITLAComms::Opened ITLAComms::ITLAConnect(const std::string& port, int baudrate) {
  return coBrite_ ? connectCoBrite(port) : connectDirect(port, baudrate);
}

// The outcome of a failed opening: `code` instead of a port, `status` left for the caller.
ITLAComms::Opened ITLAComms::failedOpening(int code, int status, std::string message) {
  setLastError(status);
  Opened out;
  out.code = code;
  out.message = std::move(message);
  return out;
}

ITLAComms::Opened ITLAComms::connectDirect(const std::string& port, int baudrate) {
  setLastError(ITLA_NOERROR);
  Opened out;
  OpenResult opened = opener_(port, baudrate, kReadTimeout);
  if (!opened.port) return failedOpening(ITLA_ERROR_SERPORT, ITLA_ERROR_SERPORT, opened.message);
  std::unique_ptr<SerialPort> sercon = std::move(opened.port);
  // The first probe uses the requested rate; the counter then walks 9600..115200,
  // so 4800 is never probed and 9600 is usually probed twice.
  int rate = 4800;
  for (;;) {
    int s1 = ITLA_CPERROR, s2 = ITLA_CPERROR;
    try {
      const Reply nop = ITLA(*sercon, REG_Nop, 0, 0);
      s1 = ITLALastError();
      if (nop == kSCPIMark) {
        sercon->close();
        out.code = ITLA_ERROR_SCPI;
        return out;
      }
      ITLA(*sercon, REG_Oop, 0, 0);
      s2 = ITLALastError();
    } catch (const LinkError&) {
      // Another thread emptied the queue under the probe: count it as no answer.
    }
    if (s1 == ITLA_NOERROR || s2 == ITLA_NOERROR) {
      out.port = std::move(sercon);
      return out;
    }
    rate = nextRate(rate);
    sercon->close();
    if (rate == 0) return failedOpening(ITLA_ERROR_SERBAUD, ITLA_ERROR_SERBAUD, {});
    OpenResult again = opener_(port, rate, kReadTimeout);
    if (!again.port) return failedOpening(ITLA_ERROR_SERPORT, ITLA_ERROR_SERBAUD, again.message);
    sercon = std::move(again.port);
    // Wake the device at the new rate: single zeros until it answers, then forget the answer.
    for (int i = 0; i < 5; ++i) {
      if (sercon->waiting() >= 4) break;
      const std::uint8_t zero = 0;
      sercon->write(&zero, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sercon->discardInput();
  }
}

ITLAComms::Opened ITLAComms::connectCoBrite(const std::string& port) {
  setLastError(ITLA_NOERROR);
  Opened out;
  OpenResult opened = opener_(port, kCoBriteBaud, kReadTimeout);
  if (!opened.port) return failedOpening(ITLA_ERROR_SERPORT, ITLA_ERROR_SERPORT, opened.message);
  std::unique_ptr<SerialPort> sercon = std::move(opened.port);
  const auto password = context_.coBritePassword();
  if (!password || password->empty()) {
    // Never send an empty login: it would only teach the chassis to lock us out.
    context_.console(kNoCoBritePassword);
    sercon->close();
    return failedOpening(ITLA_ERROR_SERBAUD, ITLA_ERROR_SERBAUD, kNoCoBritePassword);
  }
  sercon->discardInput();
  auto loginTaken = [&]() {
    // The password goes to the chassis only: never into a console line, a log or the ring.
    writeText(*sercon, "pass " + *password + ";");
    const std::string answer = collectAnswer(*sercon, collectWait_, context_);
    return answer.find("accepted") != std::string::npos || (dx_ && answer.substr(0, 5).find(';') != std::string::npos);
  };
  if (!loginTaken() && !loginTaken()) {
    sercon->close();
    return failedOpening(ITLA_ERROR_SERBAUD, ITLA_ERROR_SERBAUD, "CoBrite login not accepted");
  }
  writeText(*sercon, "quiet 1;");
  collectAnswer(*sercon, collectWait_, context_);
  out.port = std::move(sercon);
  return out;
}

ReplyValues ITLAComms::receiveCoBrite(SerialPort& sercon) {
  std::string text;
  std::vector<std::uint8_t> buf;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (text.find(';') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    const long n = sercon.waiting();
    if (n < 0) break;
    if (n == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    buf.resize(static_cast<std::size_t>(n));
    const long got = sercon.read(buf.data(), buf.size());
    if (got < 0) break;
    text.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
  }
  if (text.find(';') == std::string::npos) {
    setLastError(ITLA_CPERROR);
    return kFailedReply;
  }
  const CoBriteReply reply = parseCoBriteReply(text, dx_);
  switch (reply.kind) {
    case CoBriteReply::Kind::Refused:
      return reply.values;  // status left as it was: 0
    case CoBriteReply::Kind::Aea:
      coBriteAEA_ = reply.text;
      break;
    case CoBriteReply::Kind::Invalid:
    case CoBriteReply::Kind::Values:
      break;
  }
  setLastError(reply.values.b0 & 3);
  return reply.values;
}

}  // namespace lorvex
