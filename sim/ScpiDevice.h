#pragma once
// The LXAM1xx wavelength device: SCPI-style text. A command starts with ':' (or
// '*') and ends with ';'; a reply is "HEAD value;" with no line end.
//
// Every byte outside a command is junk, and each four junk bytes are answered
// "AAAA": the console's register NOP probe thus reads data 0x4141, which is how
// it tells a text device from a register one.
//
// Commands (heads are case-insensitive; a query is " ?" or nothing):
//   :SYSTEM:CONFIG:SERIAL ?      SERIAL <serial>;
//   :SYSTEM:CONFIG:MODEL ?       MODEL <model>;
//   :SYSTEM:CONFIG:FWVERSION ?   FWVERSION <n>;
//   :SYSTEM:POWER:MIN / MAX      POWER:MIN -10.00 dBm;  POWER:MAX 10.00 dBm;
//   :SYSTEM:POWER ?              POWER <x.xx> dBm;   (drifts around -3.00)
//   :SYSTEM:WAVELENGTH:MIN / MAX WAVELENGTH:MIN 1527 nm;  WAVELENGTH:MAX 1567 nm;
//   :SYSTEM:WAVELENGTH ? | <n>   WAVELENGTH <n> nm;  (a set outside min..max: ERROR range;)
//   :SYSTEM:CONFIG:BAUDRATE <r>  BAUDRATE <r>; at the old rate, then the device runs at r
//   :SYSTEM:<anything else>      OK;  a firmware line, counted
//   :;                           OK;  end of firmware
// A known head with an argument it cannot take answers "ERROR value;"; anything
// else "ERROR unknown;".

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "Device.h"

namespace sim {

struct ScpiConfig {
  std::string serial = "LXAM10004321";
  std::string model = "LXAM100";
  int fwVersion = 210;
  int wavelength = 1550;  // nm
  int powerWobble = 5;    // drift amplitude of the power reading in 0.01 dB; 0 = steady
  // A pause longer than this forgets junk bytes short of four, so a stray byte
  // does not shift every later probe. 0 = never.
  std::chrono::milliseconds junkGap{50};
};

class ScpiDevice : public Device {
 public:
  static constexpr int kMinWavelength = 1527, kMaxWavelength = 1567;
  static constexpr int kPowerReading = -300;  // 0.01 dBm
  // Longer "commands" are not text after all and count as junk.
  static constexpr std::size_t kMaxCommand = 4096;

  explicit ScpiDevice(const ScpiConfig& cfg = {});

  void onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) override;
  void resetInput() override;

  // State for tests and run-time commands. Thread-safe.
  int wavelength() const;
  void setWavelength(int nm);
  int firmwareLines() const;
  void setFirmwareLines(int n);
  // The next reply goes out only in its first half; the rest leads the reply
  // after it (a reply cut by the line).
  void truncateNext() { truncate_ = true; }

 private:
  Answer answer(std::string_view command, TimePoint now);
  void emit(Bytes reply, std::size_t requestBytes, int newBaud, std::vector<Answer>& out);

  mutable std::mutex mu_;
  const std::string serial_, model_;
  const int fwVersion_, powerWobble_;
  const TimePoint origin_ = Clock::now();
  int wavelength_;
  int firmwareLines_ = 0;
  std::atomic<bool> truncate_{false};
  const std::chrono::milliseconds junkGap_;

  // Server thread only: the command being received, junk bytes short of four,
  // when the last byte came, and the held-back end of a truncated reply.
  std::string command_;
  std::size_t junk_ = 0;
  TimePoint lastByte_{};
  Bytes carry_;
};

}  // namespace sim
