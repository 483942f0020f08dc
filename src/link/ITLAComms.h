#pragma once
// One register request at a time over an open port: ticket queue, frames with
// BIP-4 checksum, reply status, AEA strings, the out-of-step repair.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "link/Reply.h"
#include "link/SerialPort.h"

namespace lorvex {

class CommunicationLog;
class LinkContext;

class ITLAComms {
 public:
  ITLAComms(CommunicationLog& log, LinkContext& context, PortOpener opener = openSerialPort);

  // Link opening: the open port, or (port null) the code 17, 18 or 19 instead.
  struct Opened {
    std::unique_ptr<SerialPort> port;
    int code = 0;
    std::string message;  // why the port could not be opened, for the operator
  };
  Opened ITLAConnect(const std::string& port, int baudrate = 9600);
  // Closes `sercon` once no request is using it. A string fetch on it stops
  // at its next read, so closing never waits for more than one exchange.
  void closePort(SerialPort& sercon);
  // True while a close of `sercon` waits for the port.
  bool closeRequested(const SerialPort& sercon) const;

  // Chassis platform: requests travel as its bypass command.
  void ITLASetPlatform(bool coBrite) { coBrite_ = coBrite; }
  bool platformCoBrite() const { return coBrite_; }
  void ITLASetDX(bool dx) { dx_ = dx; }
  bool dxMode() const { return dx_; }
  void ITLASetCoBriteSlot(int slot) { coBriteSlot_ = slot; }
  int coBriteSlot() const { return coBriteSlot_; }
  // How long the chassis gets to answer a login (and each further burst).
  void setCollectWait(std::chrono::milliseconds wait) { collectWait_ = wait; }
  std::chrono::milliseconds collectWait() const { return collectWait_; }

  // Probe rates after the first probe at the requested rate, in their order.
  static constexpr std::array<int, 5> kProbeRates{9600, 19200, 38400, 57600, 115200};
  static constexpr int kSCPIMark = 16705;  // 0x4141: a text device answering the NOP probe

  // One request. Returns the reply's 16-bit data, the AEA string of a read
  // answered with status 2 (checksum good), or 65536 when refused by the queue
  // or unanswered.
  // Throws LinkError when its ticket is taken away while it waits.
  Reply ITLA(SerialPort& sercon, int reg, int data, int rw);

  // Last status of the calling thread.
  int ITLALastError() const;
  void setLastError(int status);

  // Removes ticket `item`, or every ticket for -1.
  void ClearQueue(long long item);
  std::size_t queueLength() const;

  // Fetches at most kMaxAeaBytes; stops at the first read without a clean
  // answer, and when the port is being closed.
  std::string AEA(SerialPort& sercon, int bytecount);
  FrameWord lastsend() const { return sendcom_.load(); }
  FrameWord lastreceive() const { return readcom_.load(); }

  // One attempt at sending a frame.
  enum class SendResult {
    Sent,       // all four bytes went out
    Realigned,  // the device answered early and was realigned: send the frame again
    Failed,     // a port error, or the realignment gave up; byte 3 did not go out
  };
  SendResult Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3);
  ReplyValues Receive_response(SerialPort& sercon);

  // How long a request may wait for its turn, the port's release included (5 s; tests shorten it).
  void setQueueWait(std::chrono::milliseconds wait) { queueWait_ = wait; }

  // Bounds of the out-of-step repair. The resends of one frame count both an
  // early answer and an answer that names another register.
  static constexpr int kMaxRepairZeros = 8;
  static constexpr int kMaxResends = 4;
  static constexpr std::chrono::milliseconds kRepairGap{20};
  // The pause between the repair's zero bytes (kRepairGap; a fuzzer shortens it).
  void setRepairGap(std::chrono::milliseconds gap) { repairGap_ = gap; }
  // The longest string fetched. Identity and release strings and the word
  // registers are a few dozen bytes; a longer announcement is a garbled
  // reply, and every read of it holds the port.
  static constexpr int kMaxAeaBytes = 256;

 private:
  bool waitForTurn(const SerialPort& sercon, long long ticket, std::chrono::steady_clock::time_point taken);
  void endTurn(long long ticket);
  bool closingLocked(const SerialPort& sercon) const;
  ReplyValues exchange(SerialPort& sercon, const std::array<std::uint8_t, 4>& frame);
  bool realign(SerialPort& sercon);
  Opened failedOpening(int code, int status, std::string message);
  Opened connectDirect(const std::string& port, int baudrate);
  Opened connectCoBrite(const std::string& port);
  ReplyValues receiveCoBrite(SerialPort& sercon);

  CommunicationLog& log_;
  LinkContext& context_;
  PortOpener opener_;
  const std::uint64_t id_;  // keys the per-thread status, so instances never share it

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<long long> queue_;
  long long maxrowticket_ = 0;
  std::chrono::milliseconds queueWait_{5000};
  std::chrono::milliseconds repairGap_{kRepairGap};

  // The port is in use by a request's exchange or a close. Heading the queue is
  // not enough to own it: once the router has emptied the queue, a new request
  // could head it while an abandoned one is still on the wire. Guarded by queueMutex_.
  bool portBusy_ = false;
  // Ports a close is waiting for; guarded by queueMutex_.
  std::vector<const SerialPort*> closing_;

  std::atomic<FrameWord> sendcom_{0};
  std::atomic<FrameWord> readcom_{0};

  std::atomic<bool> coBrite_{false};
  std::atomic<bool> dx_{false};
  std::atomic<int> coBriteSlot_{1};
  std::string coBriteAEA_;  // written and read only by the request that owns the port
  std::chrono::milliseconds collectWait_{1000};
};

}  // namespace lorvex
