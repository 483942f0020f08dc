#pragma once
// Serves a Device on a pseudo-terminal: the slave path is the "serial port"
// a console opens. One thread polls the master, hands received bytes to the
// device and writes its replies, applying wire timing and faults.
//
// The rate check: the device understands only bytes sent at its own baud
// rate; bytes that arrive while the port's rate differs are dropped without a
// reply, as a real UART would garble them. The device is told its rate
// (Device::baudChanged) at start and on every change, its own switches
// (Answer::newBaud) included, so it can report it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "Device.h"

namespace sim {

struct ServerOptions {
  int baud = 9600;
  // Simulate wire time at `baud` (10 bits a byte): requests take their length
  // in byte-times to arrive, replies go out one byte-time per byte.
  bool pace = false;
  // Faults present from the start (see the setters below).
  bool silent = false;
  int badChecksum = 0;  // corrupt the next N replies; -1 = all
  int slowMs = 0;
  int strayAt = 0;       // a phantom byte precedes request number N (1-based); 0 = none
  int vanishAfter = 0;   // the port disappears once the Nth reply is read; 0 = never
  int silentAfter = 0;   // the device answers N requests, then none; 0 = never
  int partialBytes = 0;  // send only the first k bytes of each reply; 0 = all
  std::uint8_t strayByte = 0x00;
  // Publish the port as a simulator's (link/SimPortFolder.h) so consoles mark it:
  // under this profile name ("laser"); empty = not published. `publishDir` empty = the
  // user's folder for it (lorvex-sim publishes; tests that do pass a folder of their own).
  std::string publishAs{};
  std::string publishDir{};
};

// True for rates termios can set (9600, 115200, ...).
bool isStandardBaud(int baud);

class PtyServer {
 public:
  explicit PtyServer(std::unique_ptr<Device> device, ServerOptions opts = {});
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the pseudo-terminal and starts serving. Throws std::system_error.
  void start();
  // Stops serving and closes the port. Safe to call more than once.
  void stop();

  // The slave path, e.g. /dev/pts/7 (empty before start()).
  const std::string& portPath() const { return path_; }
  // Where start() published the port (empty when not asked to or when it could not);
  // the link is removed when the port closes (stop, vanish).
  const std::string& publishedLink() const { return link_; }
  // Why the port could not be published; it is served all the same.
  const std::string& publishProblem() const { return publishProblem_; }
  Device& device() { return *device_; }
  template <class T>
  T& deviceAs() {
    return dynamic_cast<T&>(*device_);
  }

  // Run-time faults and settings; thread-safe, effective from the next bytes.
  void setSilent(bool on) { silent_ = on; }                     // requests get no reply
  void setBadChecksum(int replies) { badChecksum_ = replies; }  // next N replies; -1 = all; 0 = off
  void setSlowMs(int ms) { slowMs_ = ms; }                      // delay every reply
  void injectStray();                                           // a phantom byte before the next request
  void setPartialReply(int bytes) { partialBytes_ = bytes; }    // 0 = whole replies
  void vanishAfter(int requests);                               // after N more replies; 0 = cancel
  void silentAfter(int requests);                               // silent after N more replies; 0 = cancel
  void vanish();                                                // close the port now
  void setBaud(int baud);                                       // throws std::invalid_argument
  void setPace(bool on) { pace_ = on; }

  int baud() const { return baud_; }  // the device's current rate

  // Requests the device received (including unanswered ones).
  std::uint64_t requestCount() const { return requests_; }
  // Bytes that came while the console's rate was not the device's: dropped unread.
  std::uint64_t bytesAtOtherRates() const { return otherRateBytes_; }
  bool vanished() const { return vanished_; }

 private:
  void serve();
  bool deliver(Answer& answer, TimePoint ready);
  bool waitUntil(TimePoint deadline);
  bool rateMatches() const;
  void letConsoleRead();
  void closePort();
  void wake();
  void publish(const std::string& profile, const std::string& folder);
  void unpublish();

  std::unique_ptr<Device> device_;
  std::string path_;
  std::string publishAs_;
  std::string publishDir_;
  std::string link_;
  std::string linkName_;
  std::string publishProblem_;
  int folderFd_ = -1;                   // where the link is, for removing it
  std::atomic<bool> published_{false};  // the link exists (closePort or stop removes it)
  int master_ = -1;
  int slave_ = -1;  // held open so the master survives the console closing the port
  int wakeFd_ = -1;
  std::thread thread_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> vanishNow_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> otherRateBytes_{0};

  std::atomic<unsigned> speed_;  // termios code of the device's rate
  std::atomic<int> baud_;
  std::atomic<bool> pace_;
  std::atomic<bool> silent_;
  std::atomic<int> badChecksum_;
  std::atomic<int> slowMs_;
  std::atomic<int> partialBytes_;
  std::atomic<std::uint64_t> strayAt_;
  std::atomic<std::uint64_t> vanishAt_;
  std::atomic<std::uint64_t> silentAt_;
  std::uint8_t strayByte_;

  // Wire state for pacing (server thread only): when each direction is free.
  TimePoint rxFree_{};
  TimePoint txFree_{};
};

}  // namespace sim
