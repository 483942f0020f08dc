#pragma once
// The register protocol straight over the port: four-byte frames out and in, the
// out-of-step repair, strings read pair by pair, and baud-rate discovery at opening.

#include <chrono>

#include "link/Transport.h"

namespace lorvex {

class DirectFrames final : public Transport {
 public:
  // Bounds of the out-of-step repair. The resends of one frame count both an
  // early answer and an answer that names another register.
  static constexpr int kMaxRepairZeros = 8;
  static constexpr int kMaxResends = 4;
  static constexpr std::chrono::milliseconds kRepairGap{20};
  // The longest string fetched. Identity and release strings and the word
  // registers are a few dozen bytes; a longer announcement is a garbled
  // reply, and every read of it holds the port.
  static constexpr int kMaxAeaBytes = 256;
  static constexpr int kSCPIMark = 16705;  // 0x4141: a text device answering the NOP probe

  // `repairGap`: the pause between the repair's zero bytes.
  explicit DirectFrames(std::chrono::milliseconds repairGap = kRepairGap) : repairGap_(repairGap) {}

  // Probes `rememberedRate` once when given, then `baudrate`, then every probe rate
  // in its order (ITLAComms::kProbeRates).
  OpenedLink open(ITLAComms& link, const PortOpener& opener, const std::string& port, int baudrate,
                  std::optional<int> rememberedRate) override;
  SendResult Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) override;
  Received Receive_response(SerialPort& sercon) override;
  Received exchange(SerialPort& sercon, const Frame& frame) override;
  Fetched AEA(SerialPort& sercon, int bytecount, int status, const Closing& closing) override;
  bool throughChassis() const override { return false; }

 private:
  bool realign(SerialPort& sercon);

  const std::chrono::milliseconds repairGap_;
};

}  // namespace lorvex
