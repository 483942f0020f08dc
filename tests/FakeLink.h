#pragma once
// Test doubles for the link layer: a scripted serial port and a recording link context.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/LinkContext.h"
#include "link/SerialPort.h"

namespace lorvex::testing {

class RecordingContext : public LinkContext {
 public:
  std::string serialText = "SN1";
  std::string stamp = "2024-3-5-9-7-2";
  double seconds = 1.5;
  std::optional<std::string> password;
  std::vector<std::string> lines;
  std::string message;
  std::optional<int> dxChannels;

  std::string serial() override { return serialText; }
  std::string timeStamp() override { return stamp; }
  double clockSeconds() override { return seconds; }
  void console(const std::string& line) override {
    std::lock_guard lock(m);
    lines.push_back(line);
  }
  std::optional<std::string> coBritePassword() override { return password; }
  void setMessage(const std::string& m) override { message = m; }
  void setDXchannels(int mask) override { dxChannels = mask; }

  std::mutex m;
};

// A port whose device is a function: every byte written goes to `onByte`,
// which may queue bytes for the console to read. Reads never wait: an empty
// input is a time-out, unless `holdReads` makes them block until released.
class FakePort : public SerialPort {
 public:
  std::function<void(FakePort&, std::uint8_t)> onByte;
  std::vector<std::uint8_t> written;
  std::deque<std::uint8_t> input;
  bool failWrites = false;
  bool failReads = false;
  std::function<void(FakePort&)> onClose;  // runs as the port closes, on the closing thread

  void holdReads() {
    std::lock_guard lock(m_);
    hold_ = true;
  }
  bool readsHeld() {
    std::lock_guard lock(m_);
    return hold_;
  }
  void releaseReads() {
    // Notified under the lock: the released reader may finish its request and let the
    // link free this port at once, so cv_ must not be touched after the lock is let go.
    std::lock_guard lock(m_);
    hold_ = false;
    cv_.notify_all();
  }
  void queueBytes(std::initializer_list<std::uint8_t> bytes) { input.insert(input.end(), bytes); }
  void queueBytes(const std::array<std::uint8_t, 4>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  bool write(const std::uint8_t* data, std::size_t n) override {
    if (failWrites) return false;
    for (std::size_t i = 0; i < n; ++i) {
      written.push_back(data[i]);
      if (onByte) onByte(*this, data[i]);
    }
    return true;
  }
  long read(std::uint8_t* buf, std::size_t n) override {
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return !hold_; });
    }
    if (failReads) return -1;
    std::size_t k = 0;
    while (k < n && !input.empty()) {
      buf[k++] = input.front();
      input.pop_front();
    }
    return static_cast<long>(k);
  }
  long waiting() override { return static_cast<long>(input.size()); }
  bool discardInput() override {
    input.clear();
    return true;
  }
  bool setBaudRate(int b) override {
    baud_ = b;
    return true;
  }
  int baudRate() const override { return baud_; }
  void setReadTimeout(double) override {}
  void close() override {
    if (onClose) onClose(*this);
    open_ = false;
  }
  bool isOpen() const override { return open_; }
  const std::string& name() const override { return name_; }
  std::string lastError() const override { return {}; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false;
  int baud_ = 9600;
  std::atomic<bool> open_{true};
  std::string name_ = "fake";
};

// A device behind a FakePort that answers each whole request frame with `answer(request)`.
inline void answerFrames(FakePort& port,
                         std::function<std::array<std::uint8_t, 4>(const std::array<std::uint8_t, 4>&)> answer) {
  auto pending = std::make_shared<std::vector<std::uint8_t>>();
  port.onByte = [pending, answer](FakePort& p, std::uint8_t b) {
    pending->push_back(b);
    if (pending->size() == 4) {
      std::array<std::uint8_t, 4> req{(*pending)[0], (*pending)[1], (*pending)[2], (*pending)[3]};
      pending->clear();
      p.queueBytes(answer(req));
    }
  };
}

}  // namespace lorvex::testing
