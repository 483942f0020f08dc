#pragma once
// A text (SCPI) device and its port's rate in one fake, for the LXAM1xx tab's tests:
// every command and every rate change is one event, in order. The monitor's loop and
// the buttons' workers may talk to it at once.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/LinkRate.h"
#include "link/RegisterLink.h"

namespace lorvex::testing {

class TextDevice : public RegisterLink, public LinkRate {
 public:
  static constexpr const char* kPower = ":SYSTEM:POWER ?;";
  static constexpr const char* kWavelength = ":SYSTEM:WAVELENGTH ?;";
  static constexpr const char* kHigh = ":SYSTEM:CONFIG:BAUDRATE 115200;";
  static constexpr const char* kLow = ":SYSTEM:CONFIG:BAUDRATE 9600;";

  using Replies = std::function<std::optional<std::string>(const std::string&)>;

  // The device's own replies: -3.00 dBm, 1550 nm, the rate commands answered, and
  // "OK;" to everything else.
  static std::optional<std::string> standard(const std::string& command) {
    if (command == kPower) return "POWER -3.00 dBm;";
    if (command == kWavelength) return "WAVELENGTH 1550 nm;";
    if (command == kHigh) return "BAUDRATE 115200;";
    if (command == kLow) return "BAUDRATE 9600;";
    return "OK;";
  }

  // How commands are answered (no value: the transaction failed).
  void setReply(Replies replies) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(replies);
  }
  // Whether the port takes a rate.
  void setChangeRate(std::function<bool(int)> take) {
    std::lock_guard lock(mutex_);
    changeRate_ = std::move(take);
  }

  Reply ITLA(int, int, int) override { return Reply::none(); }
  Reply ITLA(const std::string& command) override {
    const Replies reply = record(command, reply_);
    const auto answer = reply(command);
    return answer ? Reply::text(*answer) : Reply::none();
  }
  int ITLALastError() const override { return 0; }
  std::optional<int> ITLAGetBaudrate() const override { return 9600; }
  bool ITLAChangeBaudrate(int newrate) override {
    return record("baud " + std::to_string(newrate), changeRate_)(newrate);
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool received(const std::string& event) const {
    for (const auto& e : events())
      if (e == event) return true;
    return false;
  }
  // The commands that were neither queries nor rate commands: the firmware lines.
  int linesSent() const {
    int n = 0;
    for (const auto& e : events())
      if (e != kPower && e != kWavelength && e != kHigh && e != kLow && e.rfind("baud ", 0) != 0) ++n;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  // Records `event` and hands out a copy of `f`, called outside the lock: it may block.
  template <class F>
  F record(const std::string& event, const F& f) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    return f;
  }

  mutable std::mutex mutex_;
  Replies reply_ = standard;
  std::function<bool(int)> changeRate_ = [](int) { return true; };
  std::vector<std::string> events_;
};

}  // namespace lorvex::testing
