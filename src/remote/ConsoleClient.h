#pragma once
// lorvexctl's way into a console that serves remote control for the port it was asked
// to use (the port is the console's then, opened exclusively): the rendezvous names
// the address, and one connection carries the commands and their answer lines.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "remote/Sockets.h"

namespace lorvex::remote {

class ConsoleClient {
 public:
  // How long a connection and each answer may take: a wait for the pending flags is
  // the longest answer a command of lorvexctl's waits for.
  static constexpr std::chrono::seconds kAnswerLimit{90};

  // A connection to the console that serves `port`; none when no running console does
  // or it cannot be reached (then `why` says so, if no console serves it `why` stays
  // empty). `token` is sent when the console's address is not a loopback one.
  static std::unique_ptr<ConsoleClient> forPort(const std::string& port, const std::string& token,
                                                std::string* why = nullptr);

  // "127.0.0.1:5025"
  const std::string& address() const { return address_; }

  // Sends `line` and reads the one answer line it brings; none when the console closed
  // the connection or did not answer in time.
  std::optional<std::string> ask(const std::string& line);
  // Sends `line`, which brings no answer.
  bool send(const std::string& line);
  // The next answer line of a line that brought several.
  std::optional<std::string> next() { return readLine(kAnswerLimit); }

  explicit ConsoleClient(std::unique_ptr<net::Connection> connection, std::string address)
      : connection_(std::move(connection)), address_(std::move(address)) {}

 private:
  std::optional<std::string> readLine(std::chrono::milliseconds limit);

  std::unique_ptr<net::Connection> connection_;
  std::string address_;
  std::string pending_;
};

}  // namespace lorvex::remote
