#pragma once
// One register request at a time over an open port: ticket queue, frames with
// BIP-4 checksum, reply status, AEA strings, the out-of-step repair.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "link/Reply.h"

namespace lorvex {

class CommunicationLog;
class SerialPort;

class ITLAComms {
 public:
  explicit ITLAComms(CommunicationLog& log);

  // One request. Returns the reply's 16-bit data, the AEA string of a read
  // answered with status 2, or 65536 when refused by the queue or unanswered.
  // Throws LinkError when its ticket is taken away while it waits.
  Reply ITLA(SerialPort& sercon, int reg, int data, int rw);

  // Last status of the calling thread.
  int ITLALastError() const;
  void setLastError(int status);

  // Removes ticket `item`, or every ticket for -1.
  void ClearQueue(long long item);
  std::size_t queueLength() const;

  std::string AEA(SerialPort& sercon, int bytecount);
  FrameWord lastsend() const { return sendcom_.load(); }
  FrameWord lastreceive() const { return readcom_.load(); }

  void Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3);
  ReplyValues Receive_response(SerialPort& sercon);

  // How long a request may wait for its turn (5 s; tests shorten it).
  void setQueueWait(std::chrono::milliseconds wait) { queueWait_ = wait; }

  // Bounds of the out-of-step repair.
  static constexpr int kMaxRepairZeros = 8;
  static constexpr int kMaxResends = 4;
  static constexpr std::chrono::milliseconds kRepairGap{20};

 private:
  bool waitForTurn(long long ticket, std::chrono::steady_clock::time_point taken);
  void removeTicket(long long ticket);

  CommunicationLog& log_;
  const std::uint64_t id_;  // keys the per-thread status, so instances never share it

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<long long> queue_;
  long long maxrowticket_ = 0;
  std::chrono::milliseconds queueWait_{5000};

  // Held for the exchange itself: once the router has emptied the queue, a new
  // request could head it while an abandoned one is still on the wire.
  std::mutex portMutex_;

  std::atomic<FrameWord> sendcom_{0};
  std::atomic<FrameWord> readcom_{0};
};

}  // namespace lorvex
