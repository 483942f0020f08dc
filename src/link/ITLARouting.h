#pragma once
// The one door to the connected device: holds the open port and what travels over
// it, chosen at opening: register requests (direct or through a chassis) or, for a
// text device, the SCPI transport. Counts consecutive failed requests.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "link/LinkRate.h"
#include "link/PortLink.h"
#include "link/RegisterLink.h"
#include "link/Reply.h"
#include "link/SerialPort.h"

namespace lorvex {

class ITLAComms;
class LinkContext;
class SCPI;

class ITLARouting : public RegisterLink, public LinkRate {
 private:
  // The open port and what travels over it; both empty while closed.
  struct Open {
    std::shared_ptr<SerialPort> port;
    PortLink* link = nullptr;
  };

 public:
  // Several requests in one turn of the request queue: while it lives, no other
  // caller's frame goes on the wire between its requests, so a frequency set (two
  // registers) or a write and its read-back stays whole. Its requests count for the
  // watchdog and fail as the router's own do. `client` marks them in the packet ring and
  // the COMS file. Used on the thread that took it, and kept short: every other caller
  // waits for its end; that thread must not make requests past it meanwhile.
  class Transaction final : public RegisterLink {
   public:
    Transaction(Transaction&&) noexcept = default;
    Transaction& operator=(Transaction&&) noexcept = default;
    ~Transaction() override;
    Reply ITLA(int reg, int data = 0, int rw = 0) override;
    Reply ITLA(const std::string& command) override;
    int ITLALastError() const override;
    // False when no link was open or the wait for the turn ran out: nothing goes out then.
    bool held() const { return turn_ && turn_->held(); }

   private:
    friend class ITLARouting;
    Transaction(ITLARouting& router, Open open, std::unique_ptr<PortTurn> turn)
        : router_(&router), open_(std::move(open)), turn_(std::move(turn)) {}
    ITLARouting* router_;
    Open open_;
    std::unique_ptr<PortTurn> turn_;
  };
  // Waits for the link's turn (as a request does) and holds it until the transaction goes.
  Transaction transaction(std::string client = {});

  // `listPorts` is where PortPresent looks for COM ports first, `devicePresent` what it
  // asks about device paths and about a COM port the listing leaves out.
  ITLARouting(ITLAComms& comms, SCPI& scpi, LinkContext& context, PortLister listPorts = listSerialPorts,
              PortCheck devicePresent = serialDevicePresent);
  ~ITLARouting() override;

  // A register request; in SCPI mode no value (text devices take command texts).
  Reply ITLA(int reg, int data = 0, int rw = 0) override;
  // A command text for a text device; no value when no text link is open or the transaction failed.
  Reply ITLA(const std::string& command) override;

  int ITLALastError() const override;
  int TimeoutCounter() const { return timeoutcounter_.load(); }
  void setTimeoutCounter(int value) { timeoutcounter_ = value; }
  std::pair<FrameWord, FrameWord> lastpackets() const;
  bool SCPIactive() const;
  bool connected() const;
  void ITLASetPlatform(bool coBrite);

  // Opening and closing.
  // `rememberedRate`: the rate that last worked on this port, probed once before the
  // usual discovery (a text device still opens at `baudrate`).
  bool ITLAConnect(const std::string& port, int baudrate = 9600, std::optional<int> rememberedRate = std::nullopt);
  // Opens a register link at a known rate, without discovery (tools that know the rate).
  bool openFixed(const std::string& port, int baudrate);
  void ITLADisconnect();
  bool ITLAChangeBaudrate(int newrate) override;
  std::optional<int> ITLAGetBaudrate() const override;
  // Whether the port of the last opening still exists: a COM port while the system
  // lists it, a device path while its node exists. False when no opening succeeded.
  bool PortPresent() const;
  std::optional<std::string> activePort() const;
  // Why the last opening could not open the port (empty otherwise).
  std::string lastOpenMessage() const;

  // Looks for a chassis on `port`; sets DX mode and slot, writes Message and DXchannels.
  bool CheckCoBrite(const std::string& port);

  // The part of a port name that identifies it: from its first "COM" on, or the
  // whole name where ports have no COM names (device paths).
  static std::string portKey(const std::string& name);

 private:
  Open current() const;
  // A register request made by `request`, with the router's handling of its failures.
  template <class Request>
  Reply guarded(int reg, int data, int rw, Request&& request);
  void adoptLocked(std::shared_ptr<SerialPort> port, PortLink& link, const std::string& name, int baudrate);

  ITLAComms& comms_;
  SCPI& scpi_;
  LinkContext& context_;
  PortLister listPorts_;
  PortCheck devicePresent_;

  mutable std::mutex mutex_;  // guards the link records below; never held during a request
  Open open_;
  std::optional<std::string> activeport_;
  std::optional<int> baud_;
  std::string lastOpenMessage_;

  std::atomic<int> timeoutcounter_{0};
};

}  // namespace lorvex
