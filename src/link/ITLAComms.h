#pragma once
// One register request at a time over an open port: ticket queue, frames with
// BIP-4 checksum, reply status, AEA strings. How each frame travels (straight, or
// through a chassis) is the transport the platform chose.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/ChassisBypass.h"
#include "link/DirectFrames.h"
#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "link/PortLink.h"
#include "link/Reply.h"
#include "link/SerialPort.h"
#include "link/Transport.h"

namespace lorvex {

class CommunicationLog;
class LinkContext;

class ITLAComms final : public PortLink {
 public:
  ITLAComms(CommunicationLog& log, LinkContext& context, PortOpener opener = openSerialPort);

  using Opened = OpenedLink;
  // Opens the port the way the platform's transport does: rate discovery (trying
  // `rememberedRate` first, once, when given), or a chassis login.
  Opened ITLAConnect(const std::string& port, int baudrate = 9600, std::optional<int> rememberedRate = std::nullopt);
  // The outcome of a failed opening: `code` instead of a port, `status` left for the caller.
  Opened failedOpening(int code, int status, std::string message = {});
  // Closes `sercon` once no request is using it. A string fetch on it stops
  // at its next read, so closing never waits for more than one exchange.
  void closePort(SerialPort& sercon) override;
  // True while a close of `sercon` waits for the port.
  bool closeRequested(const SerialPort& sercon) const;
  bool changeBaudRate(SerialPort& sercon, int rate) override { return sercon.setBaudRate(rate); }
  bool textDevice() const override { return false; }

  // The platform picks the transport: direct frames, or the chassis' bypass command
  // at the chassis address. A request keeps the transport it started with.
  void ITLASetPlatform(bool coBrite);
  // The chassis address, as the chassis probe found it; a chassis link takes a new
  // one at its next request.
  void ITLASetDX(bool dx);
  bool dxMode() const;
  void ITLASetCoBriteSlot(int slot);
  int coBriteSlot() const;
  // How long the chassis gets to answer a login (and each further burst).
  void setCollectWait(std::chrono::milliseconds wait) { collectWait_ = wait; }
  std::chrono::milliseconds collectWait() const { return collectWait_; }

  // Probe rates after the first probe at the requested rate, in their order.
  static constexpr std::array<int, 5> kProbeRates{9600, 19200, 38400, 57600, 115200};
  static constexpr int kSCPIMark = DirectFrames::kSCPIMark;

  // One request. Returns the reply's 16-bit data, the AEA string of a read
  // answered with status 2 (checksum good), or 65536 when refused by the queue
  // or unanswered.
  // Throws LinkError when its ticket is taken away while it waits.
  Reply ITLA(SerialPort& sercon, int reg, int data, int rw) override;
  // One ticket for several requests: the turn's requests go one after the other with no
  // other caller's frame between them (a frequency set, a read-back). The wait for it is
  // a request's wait. Once a close of the port waits, the turn's further requests get no
  // answer without going on the wire, so a close never waits for more than one exchange.
  // Throws LinkError when its ticket is taken away while it waits.
  std::unique_ptr<PortTurn> takeTurn(SerialPort& sercon, std::string client) override;
  // Command texts do not travel as register frames.
  Reply ITLA(SerialPort&, const std::string&) override { return Reply::none(); }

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

  // One attempt at sending a frame, and the reply to it (its status is the caller's last).
  using SendResult = Transport::SendResult;
  SendResult Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3);
  ReplyValues Receive_response(SerialPort& sercon);

  // How long a request may wait for its turn, the port's release included (5 s; tests shorten it).
  void setQueueWait(std::chrono::milliseconds wait) { queueWait_ = wait; }

  // Bounds of the direct link's out-of-step repair and string fetch (DirectFrames.h).
  static constexpr int kMaxRepairZeros = DirectFrames::kMaxRepairZeros;
  static constexpr int kMaxResends = DirectFrames::kMaxResends;
  static constexpr std::chrono::milliseconds kRepairGap = DirectFrames::kRepairGap;
  static constexpr int kMaxAeaBytes = DirectFrames::kMaxAeaBytes;
  // The pause between the repair's zero bytes (kRepairGap; a fuzzer shortens it).
  void setRepairGap(std::chrono::milliseconds gap);

 private:
  class Turn;
  // A ticket that heads the queue with the port ours; none when the wait ran out.
  std::optional<long long> takeTicket(const SerialPort& sercon);
  // One exchange, the ticket's turn taken already; `client` marks it in the packet ring.
  Reply exchangeInTurn(SerialPort& sercon, int reg, int data, int rw, const std::string& client);
  bool waitForTurn(const SerialPort& sercon, long long ticket, std::chrono::steady_clock::time_point taken);
  void endTurn(long long ticket);
  bool closingLocked(const SerialPort& sercon) const;
  std::shared_ptr<Transport> transport() const;
  std::string fetchString(Transport& transport, SerialPort& sercon, int bytecount);
  void chooseTransportLocked(bool throughChassis);

  CommunicationLog& log_;
  LinkContext& context_;
  PortOpener opener_;
  const std::uint64_t id_;  // keys the per-thread status, so instances never share it

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<long long> queue_;
  long long maxrowticket_ = 0;
  std::chrono::milliseconds queueWait_{5000};

  // The port is in use by a request's exchange or a close. Heading the queue is
  // not enough to own it: once the router has emptied the queue, a new request
  // could head it while an abandoned one is still on the wire. Guarded by queueMutex_.
  bool portBusy_ = false;
  // Ports a close is waiting for; guarded by queueMutex_.
  std::vector<const SerialPort*> closing_;

  std::atomic<FrameWord> sendcom_{0};
  std::atomic<FrameWord> readcom_{0};

  // The transport and what it is built from; guarded by transportMutex_.
  mutable std::mutex transportMutex_;
  ChassisAddress chassis_;
  std::chrono::milliseconds repairGap_{kRepairGap};
  std::shared_ptr<Transport> transport_;
  std::chrono::milliseconds collectWait_{1000};
};

}  // namespace lorvex
