#pragma once
// The text transport of SCPI-style devices: one command and its reply at a time.
// Register requests do not travel to a text device: they get no value.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "link/PortLink.h"
#include "link/SerialPort.h"

namespace lorvex {

class SCPI final : public PortLink {
 public:
  explicit SCPI(PortOpener opener = openSerialPort) : opener_(std::move(opener)) {}

  static constexpr std::chrono::milliseconds TIMEOUT{1000};    // from the write to the last read
  static constexpr std::chrono::milliseconds kFirstRead{200};  // the device's think time
  static constexpr std::chrono::milliseconds kPoll{5};

  OpenResult SCPIConnect(const std::string& port, int baudrate);

  // One transaction. The reply may be cut short or empty when the time-out ends it;
  // no value when the port failed or the reply is not UTF-8.
  std::optional<std::string> transact(SerialPort& sercon, const std::string& command);

  Reply ITLA(SerialPort&, int, int, int) override { return Reply::none(); }
  // The reply as text; no value when the transaction failed.
  Reply ITLA(SerialPort& sercon, const std::string& command) override;
  // Changes the rate between two transactions.
  bool changeBaudRate(SerialPort& sercon, int rate) override;
  // Closes the port once no transaction is running on it.
  void closePort(SerialPort& sercon) override;
  bool textDevice() const override { return true; }
  // Each command is a transaction of its own already; a text device has no operation of
  // several, so the turn passes its commands on one by one.
  std::unique_ptr<PortTurn> takeTurn(SerialPort& sercon, std::string client) override;

 private:
  PortOpener opener_;
  std::mutex lock_;
};

bool validUtf8(const std::string& text);

}  // namespace lorvex
