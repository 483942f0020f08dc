#pragma once
// Register frames tunnelled through a chassis: each request goes out as its "byp"
// command to the laser's slot, and the reply comes back as text. Opening logs in.

#include <chrono>
#include <string>

#include "link/Transport.h"

namespace lorvex {

class LinkContext;

// Where a chassis carries register requests: a DX chassis or another, and the laser's slot.
struct ChassisAddress {
  bool dx = false;
  int slot = 1;
};

class ChassisBypass final : public Transport {
 public:
  static constexpr int kBaud = 115200;
  // How long a chassis gets to answer a bypass command with its ";".
  static constexpr std::chrono::seconds kReplyWait{1};

  ChassisBypass(ChassisAddress address, LinkContext& context) : address_(address), context_(context) {}

  // A chassis talks at its own fixed rate: no rate is discovered or remembered.
  OpenedLink open(ITLAComms& link, const PortOpener& opener, const std::string& port, int baudrate,
                  std::optional<int> rememberedRate) override;
  SendResult Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) override;
  Received Receive_response(SerialPort& sercon) override;
  Received exchange(SerialPort& sercon, const Frame& frame) override;
  Fetched AEA(SerialPort& sercon, int bytecount, int status, const Closing& closing) override;
  bool throughChassis() const override { return true; }

 private:
  const ChassisAddress address_;
  LinkContext& context_;
  // The last string reply: the chassis fetched the string itself. Written and read
  // only by the request that owns the port.
  std::string lastString_;
};

}  // namespace lorvex
