#pragma once
// What the pseudo-terminal server talks to: a device that turns received bytes
// into replies. Device families (register lasers, text chassis, SCPI, ...) are
// subclasses; the server knows nothing of their framing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Bytes = std::vector<std::uint8_t>;

// One complete request and what the device sends back for it.
struct Answer {
  Bytes reply;                   // may be empty: some requests get no answer
  std::size_t requestBytes = 0;  // the request's length on the wire, for pacing
  // Nonzero: the device runs at this rate once the reply has gone out (the
  // reply itself still leaves at the old rate).
  int newBaud = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // Bytes the device's UART received at `now`. Appends one Answer per request
  // completed by them; a partial request is kept for the next call.
  // Called from the server thread only.
  virtual void onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) = 0;

  // Drops a half-received request (the line was garbled).
  virtual void resetInput() = 0;

  // Damages a reply so that the receiver's integrity check fails.
  virtual void corrupt(Bytes& reply) const {
    if (!reply.empty()) reply.back() ^= 0x01;
  }

  // The rate the server runs the device at: once at start and after every change
  // (a command, or the device's own switch through Answer::newBaud). From any thread.
  virtual void baudChanged(int baud) { (void)baud; }
};

}  // namespace sim
