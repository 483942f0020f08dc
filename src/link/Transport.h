#pragma once
// How a register frame travels and its reply comes back: straight over the port
// (DirectFrames) or tunnelled in a chassis' text (ChassisBypass). ITLAComms holds the
// one the platform chose; the queue, the packet ring and the caller's status stay
// there, so a transport moves bytes and says what came back, never which kind it is.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "link/SerialPort.h"

namespace lorvex {

class ITLAComms;

// The read time-out of a register link's port, from its opening on.
inline constexpr double kRegisterReadTimeout = 0.25;

// Link opening: the open port, or (port null) the code 17, 18 or 19 instead.
struct OpenedLink {
  std::unique_ptr<SerialPort> port;
  int code = 0;
  std::string message;  // why the port could not be opened, for the operator
};

class Transport {
 public:
  using Frame = std::array<std::uint8_t, 4>;

  // One attempt at sending a frame.
  enum class SendResult {
    Sent,       // the whole request went out
    Realigned,  // the device answered early and was realigned: send the frame again
    Failed,     // a port error, or the realignment gave up; the frame did not go out whole
  };
  // A reply and the status it leaves the caller.
  struct Received {
    ReplyValues values = kFailedReply;
    int status = ITLA_CPERROR;
  };
  // An announced string and the status it leaves the caller.
  struct Fetched {
    std::string bytes;
    int status = ITLA_NOERROR;
  };
  // True once a close waits for the port: a string fetch stops at its next read.
  using Closing = std::function<bool()>;

  virtual ~Transport() = default;

  // Opens `port` for this kind of link. Requests made while opening go through
  // `link`, and the status of each lands there; `opener` opens the port.
  // `rememberedRate`: the rate that last worked on this port, for a link that
  // discovers its rate to try once before its usual order.
  virtual OpenedLink open(ITLAComms& link, const PortOpener& opener, const std::string& port, int baudrate,
                          std::optional<int> rememberedRate) = 0;

  virtual SendResult Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) = 0;
  virtual Received Receive_response(SerialPort& sercon) = 0;
  // A request's frame out and its reply in, with this transport's own repairs and resends;
  // a frame that never went out whole fails as a missing reply.
  virtual Received exchange(SerialPort& sercon, const Frame& frame) = 0;
  // The string a read's reply announced (status 2, `bytecount` long). `status` is the
  // caller's status before the fetch.
  virtual Fetched AEA(SerialPort& sercon, int bytecount, int status, const Closing& closing) = 0;

  // For the packet ring: the reply word is made from a chassis' text, with no checksum.
  virtual bool throughChassis() const = 0;
};

}  // namespace lorvex
