#pragma once
// A register link straight into an in-process simulated device, without a port: the
// device's own rules answer each request at the real time. `closed` makes every request
// bring no value, as a console's link does once it is closed. Writes are recorded, from
// any thread. With `fetchStrings`, an AEA answer is fetched through 0x0B into its bytes,
// as the console's link hands strings over (identification, the current readings).

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "RegisterDevice.h"
#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"

namespace lorvex::testing {

class SimLaserLink : public RegisterLink {
 public:
  explicit SimLaserLink(sim::RegisterDevice& device, bool fetchStrings = false)
      : device_(device), fetchStrings_(fetchStrings) {}

  std::atomic<bool> closed{false};

  // (register, data) of every write, in order.
  std::vector<std::pair<int, int>> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  Reply ITLA(int reg, int data, int rw) override {
    if (closed) return Reply::none();
    if (rw) {
      std::lock_guard lock(mutex_);
      writes_.emplace_back(reg, data);
    }
    const sim::Frame f = device_.handle(buildRequest(reg, data & 0xFFFF, rw != 0), sim::Clock::now());
    const int status = f[0] & 3;
    status_ = status == sim::kStatusXE ? ITLA_EXERROR : status == sim::kStatusCP ? ITLA_CPERROR : ITLA_NOERROR;
    if (status == sim::kStatusAEA && fetchStrings_) return fetch(f[2] << 8 | f[3]);
    return Reply::number(f[2] << 8 | f[3]);
  }
  Reply ITLA(const std::string&) override { return Reply::none(); }
  // Per thread, as the console's router keeps it for each caller.
  int ITLALastError() const override { return status_; }

 private:
  Reply fetch(int length) {
    std::string bytes;
    while (static_cast<int>(bytes.size()) < length) {
      const sim::Frame f = device_.handle(buildRequest(sim::kAeaRegister, 0, false), sim::Clock::now());
      bytes += static_cast<char>(f[2]);
      bytes += static_cast<char>(f[3]);
    }
    bytes.resize(static_cast<std::size_t>(length));
    return Reply::bytes(std::move(bytes));
  }

  sim::RegisterDevice& device_;
  bool fetchStrings_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> writes_;
  static inline thread_local int status_ = ITLA_NOERROR;
};

}  // namespace lorvex::testing
