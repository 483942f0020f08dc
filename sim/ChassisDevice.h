#pragma once
// A four-slot laser chassis of another maker, in two kinds (IDP and DX). It
// speaks ASCII commands ending in ';' (no line ends) and never register
// frames; the lasers in its slots are reached through the bypass command.
//
//   *IDN?;                        IDP: "CoBrite IDP 4-slot chassis SN 4711;"  DX: "CBDX 2.0 chassis SN 0815;"
//   WAV? 1,1,<slot>;              "1550.000;" for a slot with a laser, else "illegal slot;"
//   pass <password>;              IDP: "password accepted;" / "password rejected;"
//                                 DX:  ";" / "denied: bad password;"
//   quiet 0|1;                    ";" (after login)
//   byp 1,1,<slot>,<rw>,<reg>,<hi>,<lo>;
//       slot decimal, the rest lower-case hex. Sends the register request to
//       the slot's laser and answers its reply "<b0>,<reg>,<hi>,<lo>;" in hex
//       (b0 with its status bits). A reply with status AEA is followed through:
//       the chassis reads the string itself and answers "<b0>,<reg>,<byte>,...;".
//       The IDP echoes the command and a line feed first; the DX does not.
//       Before login, to a slot without a laser, or malformed: "ERR;".
//   anything else                 "ERR unknown;"
//
// Faults: garbage (every command answers "zz,qq,!!;") and big field (AEA
// answers carry a field above 255).

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Device.h"
#include "LaserModel.h"

namespace sim {

enum class ChassisKind : std::uint8_t { Idp, Dx };

struct ChassisConfig {
  ChassisKind kind = ChassisKind::Idp;
  std::vector<int> slots = {1, 2, 3, 4};  // slots that hold a laser (1..4)
  std::string password = "lorvexab";
  // The lasers' profile; each one's serial gets "-<slot>" appended so they differ.
  LaserConfig laser;
};

class ChassisDevice : public Device {
 public:
  static constexpr int kSlots = 4;
  // Longer input without a ';' is dropped.
  static constexpr std::size_t kMaxCommand = 1024;

  // Throws std::out_of_range for a slot outside 1..4.
  explicit ChassisDevice(const ChassisConfig& cfg = {});

  void onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) override;
  void resetInput() override { command_.clear(); }

  // The laser in `slot` (1-based); nullptr where there is none.
  LaserModel* laser(int slot);

  // State and faults for tests and run-time commands. Thread-safe.
  bool loggedIn() const { return loggedIn_; }
  void logout() { loggedIn_ = false; }
  void setGarbage(bool on) { garbage_ = on; }
  void setBigField(bool on) { bigField_ = on; }

 private:
  std::string answer(std::string_view command, TimePoint now);
  std::string bypass(std::string_view args, TimePoint now);

  const ChassisKind kind_;
  const std::string password_;
  std::array<std::unique_ptr<LaserModel>, kSlots> lasers_;
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> garbage_{false};
  std::atomic<bool> bigField_{false};

  std::string command_;  // server thread only
};

}  // namespace sim
