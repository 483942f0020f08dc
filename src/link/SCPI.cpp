/*
 * Exchanges command texts with a device over a serial port, one transaction at a time. The text
 * request and the turn object both end in transact, which writes the command, then polls until a
 * semicolon or the time-out. One mutex per SCPI object covers transactions, rate changes and
 * closing, so neither of the latter can cut into a running exchange.
 */
#include "link/SCPI.h"

#include <thread>
#include <vector>

namespace lorvex {

bool validUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra;
    unsigned long cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms, so the range check below needs no two-byte case.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else return false;
    if (i + extra >= s.size()) return false;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

OpenResult SCPI::SCPIConnect(const std::string& port, int baudrate) { return opener_(port, baudrate, 1.0); }

std::optional<std::string> SCPI::transact(SerialPort& sercon, const std::string& command) {
  std::lock_guard lock(lock_);
  if (!sercon.write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size())) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kFirstRead);
  std::string reply;
  std::vector<std::uint8_t> buf;
  while (reply.find(';') == std::string::npos && std::chrono::steady_clock::now() - start < TIMEOUT) {
    const long n = sercon.waiting();
    if (n < 0) return std::nullopt;
    if (n > 0) {
      // Asking only for bytes already waiting keeps read from sitting out its own time-out.
      buf.resize(static_cast<std::size_t>(n));
      const long got = sercon.read(buf.data(), buf.size());
      if (got < 0) return std::nullopt;
      reply.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
    }
    std::this_thread::sleep_for(kPoll);
  }
  // Checked on the whole reply, since one character may be split across two reads. An empty reply
  // passes.
  if (!validUtf8(reply)) return std::nullopt;
  return reply;
}

Reply SCPI::ITLA(SerialPort& sercon, const std::string& command) {
  const auto reply = transact(sercon, command);
  return reply ? Reply::text(*reply) : Reply::none();
}

namespace {

// Holds references and no lock, so the SCPI object and the port must outlive the turn.
class TextTurn final : public PortTurn {
 public:
  TextTurn(SCPI& scpi, SerialPort& sercon) : scpi_(scpi), sercon_(sercon) {}
  bool held() const override { return true; }
  Reply ITLA(int, int, int) override { return Reply::none(); }
  Reply ITLA(const std::string& command) override { return scpi_.ITLA(sercon_, command); }

 private:
  SCPI& scpi_;
  SerialPort& sercon_;
};

}  // namespace

std::unique_ptr<PortTurn> SCPI::takeTurn(SerialPort& sercon, std::string) {
  return std::make_unique<TextTurn>(*this, sercon);
}

bool SCPI::changeBaudRate(SerialPort& sercon, int rate) {
  std::lock_guard lock(lock_);
  return sercon.setBaudRate(rate);
}

void SCPI::closePort(SerialPort& sercon) {
  std::lock_guard lock(lock_);
  sercon.close();
}

}  // namespace lorvex
