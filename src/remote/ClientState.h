#pragma once
// What the server keeps for one client: who it is, whether it may use every command,
// its error queue and its IEEE 488.2 status registers. Only that client's thread
// touches it.

#include <cstdint>
#include <string>

#include "remote/ErrorQueue.h"
#include "remote/ScpiError.h"

namespace lorvex::remote {

// The bits of the standard event status register (*ESR?).
namespace esr {
constexpr std::uint8_t kOperationComplete = 0x01;
constexpr std::uint8_t kQueryError = 0x04;
constexpr std::uint8_t kDeviceError = 0x08;
constexpr std::uint8_t kExecutionError = 0x10;
constexpr std::uint8_t kCommandError = 0x20;
}  // namespace esr

// The bits of the status byte (*STB?).
namespace stb {
constexpr std::uint8_t kErrorQueue = 0x04;   // the error queue is not empty
constexpr std::uint8_t kEventStatus = 0x20;  // an enabled event status bit is set
constexpr std::uint8_t kRequestService = 0x40;
}  // namespace stb

class ClientState {
 public:
  // `local`: the client is on this host and needs no access token.
  ClientState(std::uint64_t id, std::string address, bool local,
              std::size_t errorCapacity = ErrorQueue::kDefaultCapacity)
      : errors(errorCapacity), id_(id), address_(std::move(address)), local_(local), trusted_(local) {}

  // The client's number (1 and up; WriteLock::kLocal is the window) and its address, "127.0.0.1:50312".
  std::uint64_t id() const { return id_; }
  const std::string& address() const { return address_; }
  bool local() const { return local_; }
  // Local, or it has sent the access token: every command is open to it.
  bool trusted() const { return trusted_; }
  void trust() { trusted_ = true; }

  // Queues the error and sets its class's event status bit.
  void fail(const ScpiError& error);
  // *STB?: the summary of the error queue and the enabled event bits.
  std::uint8_t statusByte() const;

  // Wrong tokens so far; the server ends the connection after kWrongTokenLimit of them.
  static constexpr int kWrongTokenLimit = 3;
  int wrongTokens = 0;
  // Set when the server should close the connection once the current line is answered.
  bool closeRequested = false;

  ErrorQueue errors;
  std::uint8_t eventStatus = 0;    // *ESR?
  std::uint8_t eventEnable = 0;    // *ESE
  std::uint8_t serviceEnable = 0;  // *SRE

 private:
  std::uint64_t id_;
  std::string address_;
  bool local_;
  bool trusted_;
};

}  // namespace lorvex::remote
