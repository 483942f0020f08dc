#pragma once
// The text transport of SCPI-style devices: one command and its reply at a time.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "link/SerialPort.h"

namespace lorvex {

class SCPI {
 public:
  explicit SCPI(PortOpener opener = openSerialPort) : opener_(std::move(opener)) {}

  static constexpr std::chrono::milliseconds TIMEOUT{1000};    // from the write to the last read
  static constexpr std::chrono::milliseconds kFirstRead{200};  // the device's think time
  static constexpr std::chrono::milliseconds kPoll{5};

  OpenResult SCPIConnect(const std::string& port, int baudrate);

  // One transaction. The reply may be cut short or empty when the time-out ends it;
  // no value when the port failed or the reply is not UTF-8.
  std::optional<std::string> transact(SerialPort& sercon, const std::string& command);

  // Changes the rate between two transactions.
  bool changeBaudRate(SerialPort& sercon, int rate);
  // Closes the port once no transaction is running on it.
  void close(SerialPort& sercon);

 private:
  PortOpener opener_;
  std::mutex lock_;
};

bool validUtf8(const std::string& text);

}  // namespace lorvex
