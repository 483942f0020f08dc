/*
 * Serialises register requests from several threads onto a serial port and keeps each thread's
 * last status. A request draws a ticket, waits until it heads the queue with the port free,
 * exchanges one frame through the current transport, and passes the port on when its guard is
 * destroyed. A turn keeps one ticket across several requests, and a close claims the port through
 * the same busy flag without a ticket. queueMutex_ guards the queue, the flag and the closing
 * list; transportMutex_ guards the transport and its settings. Neither is held during an exchange.
 */
#include "link/ITLAComms.h"

#include <algorithm>
#include <unordered_map>

#include "link/CommunicationLog.h"
#include "link/LinkError.h"
#include "link/SerialPort.h"

namespace lorvex {

namespace {

// Starts at 1 because 0 marks an empty cache in ThreadStatus. Ids are not reused, so a new link at
// an old one's address does not inherit its status.
std::atomic<std::uint64_t> nextInstanceId{1};

// The last status belongs to the calling thread, per link instance. The map is
// per thread; the one-entry cache in front keeps the request path free of hashing.
struct ThreadStatus {
  std::uint64_t cachedId = 0;
  int* cached = nullptr;
  std::unordered_map<std::uint64_t, int> byInstance;

  // An id seen for the first time on this thread gets a zero entry, which reads as ITLA_NOERROR.
  int& of(std::uint64_t id) {
    if (cachedId != id) {
      cached = &byInstance[id];  // node-based: the reference stays valid
      cachedId = id;
    }
    return *cached;
  }
};

ThreadStatus& threadStatus() {
  thread_local ThreadStatus status;
  return status;
}

}  // namespace

ITLAComms::ITLAComms(CommunicationLog& log, LinkContext& context, PortOpener opener)
    : log_(log), context_(context), opener_(std::move(opener)), id_(nextInstanceId++) {
  std::lock_guard lock(transportMutex_);
  chooseTransportLocked(false);
}

ITLAComms::Opened ITLAComms::ITLAConnect(const std::string& port, int baudrate, std::optional<int> rememberedRate) {
  // transport() has released transportMutex_ by the time open runs. The opening can therefore call
  // back into this object, which locks that non-recursive mutex for each request.
  return transport()->open(*this, opener_, port, baudrate, rememberedRate);
}

ITLAComms::Opened ITLAComms::failedOpening(int code, int status, std::string message) {
  setLastError(status);
  Opened out;
  out.code = code;
  out.message = std::move(message);
  return out;
}

void ITLAComms::ITLASetPlatform(bool coBrite) {
  std::lock_guard lock(transportMutex_);
  chooseTransportLocked(coBrite);
}

// A new address or repair gap reaches the transport in use, for the next request.
void ITLAComms::ITLASetDX(bool dx) {
  std::lock_guard lock(transportMutex_);
  chassis_.dx = dx;
  // Rebuilds the same kind of transport, so a changed setting does not switch the platform. The
  // constructor must have chosen a transport before this can ask it.
  chooseTransportLocked(transport_->throughChassis());
}

void ITLAComms::ITLASetCoBriteSlot(int slot) {
  std::lock_guard lock(transportMutex_);
  chassis_.slot = slot;
  chooseTransportLocked(transport_->throughChassis());
}

void ITLAComms::setRepairGap(std::chrono::milliseconds gap) {
  std::lock_guard lock(transportMutex_);
  repairGap_ = gap;
  chooseTransportLocked(transport_->throughChassis());
}

bool ITLAComms::dxMode() const {
  std::lock_guard lock(transportMutex_);
  return chassis_.dx;
}

int ITLAComms::coBriteSlot() const {
  std::lock_guard lock(transportMutex_);
  return chassis_.slot;
}

// Replaces the transport instead of altering it. A request on the wire holds its own shared_ptr,
// so the old object lives until that request ends. The caller holds transportMutex_.
void ITLAComms::chooseTransportLocked(bool throughChassis) {
  if (throughChassis) {
    transport_ = std::make_shared<ChassisBypass>(chassis_, context_);
  } else {
    transport_ = std::make_shared<DirectFrames>(repairGap_);
  }
}

std::shared_ptr<Transport> ITLAComms::transport() const {
  std::lock_guard lock(transportMutex_);
  return transport_;
}

void ITLAComms::closePort(SerialPort& sercon) {
  std::unique_lock lock(queueMutex_);
  // Marked before the wait: a string fetch on this port stops at its next read,
  // and waiting requests let the close go first.
  closing_.push_back(&sercon);
  queueChanged_.wait(lock, [&] { return !portBusy_; });
  portBusy_ = true;
  // Unlocked before the slow close so that other threads can still queue up or ask closeRequested.
  // portBusy_ keeps them off the port meanwhile.
  lock.unlock();
  // A destructor does the release, so the port is freed and the waiters woken even if close()
  // throws.
  struct Release {
    ITLAComms& self;
    const SerialPort& port;
    ~Release() {
      {
        std::lock_guard lock(self.queueMutex_);
        self.portBusy_ = false;
        self.closing_.erase(std::find(self.closing_.begin(), self.closing_.end(), &port));
      }
      self.queueChanged_.notify_all();
    }
  } release{*this, sercon};
  sercon.close();
}

bool ITLAComms::closeRequested(const SerialPort& sercon) const {
  std::lock_guard lock(queueMutex_);
  return closingLocked(sercon);
}

bool ITLAComms::closingLocked(const SerialPort& sercon) const {
  return std::find(closing_.begin(), closing_.end(), &sercon) != closing_.end();
}

int ITLAComms::ITLALastError() const { return threadStatus().of(id_); }

void ITLAComms::setLastError(int status) { threadStatus().of(id_) = status; }

void ITLAComms::ClearQueue(long long item) {
  {
    std::lock_guard lock(queueMutex_);
    // Tickets count up from 1, so -1 cannot be a real one. portBusy_ is left alone: an exchange
    // already running finishes and frees the port itself.
    if (item == -1) {
      queue_.clear();
    } else {
      const auto it = std::find(queue_.begin(), queue_.end(), item);
      if (it != queue_.end()) queue_.erase(it);
    }
  }
  queueChanged_.notify_all();
}

std::size_t ITLAComms::queueLength() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

void ITLAComms::endTurn(long long ticket) {
  {
    std::lock_guard lock(queueMutex_);
    portBusy_ = false;
    // The ticket may be gone already if ClearQueue ran during the exchange, so a missing one is
    // normal here.
    const auto it = std::find(queue_.begin(), queue_.end(), ticket);
    if (it != queue_.end()) queue_.erase(it);
  }
  // Wakes all waiters, because only the one whose ticket is now in front can proceed and
  // notify_one might pick another.
  queueChanged_.notify_all();
}

// Waits until the ticket heads the queue and the port is free, all within the
// one limit that counts from the ticket; false (ticket removed) when it passes.
bool ITLAComms::waitForTurn(const SerialPort& sercon, long long ticket, std::chrono::steady_clock::time_point taken) {
  const auto deadline = taken + queueWait_;
  std::unique_lock lock(queueMutex_);
  for (;;) {
    // Tested before the deadline, so a waiter that wakes late but finds its turn ready still takes
    // it. Setting portBusy_ under the same lock keeps a second thread from claiming the port.
    if (!queue_.empty() && queue_.front() == ticket && !portBusy_ && !closingLocked(sercon)) {
      portBusy_ = true;
      return true;
    }
    if (std::find(queue_.begin(), queue_.end(), ticket) == queue_.end())
      throw RequestAbandoned("request abandoned: the request queue was emptied");
    if (std::chrono::steady_clock::now() >= deadline) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
      lock.unlock();
      // The ticket behind may now be at the front, and its thread has to look again.
      queueChanged_.notify_all();
      return false;
    }
    queueChanged_.wait_until(lock, deadline);
  }
}

std::optional<long long> ITLAComms::takeTicket(const SerialPort& sercon) {
  long long ticket;
  // Read before locking, so time spent blocked on queueMutex_ counts towards the wait limit.
  const auto taken = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(queueMutex_);
    ticket = ++maxrowticket_;
    queue_.push_back(ticket);
  }
  if (!waitForTurn(sercon, ticket, taken)) return std::nullopt;
  return ticket;
}

// Owns the ticket and gives the port back on destruction. It holds references, so the link and the
// port must outlive it. Without a ticket it still exists, but held() is false and its requests
// return kNoAnswer.
class ITLAComms::Turn final : public PortTurn {
 public:
  Turn(ITLAComms& comms, SerialPort& sercon, std::optional<long long> ticket, std::string client)
      : comms_(comms), sercon_(sercon), ticket_(ticket), client_(std::move(client)) {}
  ~Turn() override {
    if (ticket_) comms_.endTurn(*ticket_);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  bool held() const override { return ticket_.has_value(); }
  Reply ITLA(int reg, int data, int rw) override {
    // Reset first, so a request refused on the next line leaves status 0. Callers must recognise a
    // refusal by kNoAnswer, not by the status.
    comms_.setLastError(ITLA_NOERROR);
    if (!ticket_ || comms_.closeRequested(sercon_)) return Reply::number(kNoAnswer);
    return comms_.exchangeInTurn(sercon_, reg, data, rw, client_);
  }
  Reply ITLA(const std::string&) override { return Reply::none(); }

 private:
  ITLAComms& comms_;
  SerialPort& sercon_;
  std::optional<long long> ticket_;
  std::string client_;
};

std::unique_ptr<PortTurn> ITLAComms::takeTurn(SerialPort& sercon, std::string client) {
  setLastError(ITLA_NOERROR);
  return std::make_unique<Turn>(*this, sercon, takeTicket(sercon), std::move(client));
}

Reply ITLAComms::ITLA(SerialPort& sercon, int reg, int data, int rw) {
  setLastError(ITLA_NOERROR);
  const std::optional<long long> ticket = takeTicket(sercon);
  if (!ticket) return Reply::number(kNoAnswer);
  // The ticket and the port are ours until we leave, whatever way we leave.
  struct TurnGuard {
    ITLAComms& self;
    long long ticket;
    ~TurnGuard() { self.endTurn(ticket); }
  } guard{*this, *ticket};
  return exchangeInTurn(sercon, reg, data, rw, {});
}

Reply ITLAComms::exchangeInTurn(SerialPort& sercon, int reg, int data, int rw, const std::string& client) {
  // The transport stays the one this request started with, whatever the platform does meanwhile.
  const std::shared_ptr<Transport> transport = this->transport();
  const bool write = rw != 0;
  // Reading register 0x30 with data 0 gives checksum 3, so the frame is 30 30 00 00 in hex and
  // sendcom_ becomes 0x30300000.
  const auto frame = buildRequest(reg, data, write);
  sendcom_ = frameWord(frame);
  const Transport::Received reply = transport->exchange(sercon, frame);
  // Must come before the string fetch, which passes this thread's last status on to the transport.
  setLastError(reply.status);
  // A failed reply of 255, 255, 256, 0 carries into bit 32 and is recorded as kFailedReadWord,
  // which no four real bytes can produce.
  readcom_ = frameWord(reply.values);
  log_.Add(readcom_, sendcom_, transport->throughChassis(), client);

  // Only a reply with a good checksum starts a string fetch: the length of a
  // garbled one could hold the port for tens of thousands of reads.
  if (!write && reply.status == ITLA_AEERROR) return Reply::bytes(fetchString(*transport, sercon, reply.values.data()));
  return Reply::number(reply.values.data());
}

// This call, Receive_response and AEA take no ticket, so nothing here keeps another thread's
// frames from mixing with theirs.
ITLAComms::SendResult ITLAComms::Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) {
  return transport()->Send_command(sercon, b0, b1, b2, b3);
}

ReplyValues ITLAComms::Receive_response(SerialPort& sercon) {
  const Transport::Received reply = transport()->Receive_response(sercon);
  setLastError(reply.status);
  return reply.values;
}

std::string ITLAComms::AEA(SerialPort& sercon, int bytecount) { return fetchString(*transport(), sercon, bytecount); }

std::string ITLAComms::fetchString(Transport& transport, SerialPort& sercon, int bytecount) {
  // The callback lets the transport notice a waiting close between reads. It locks queueMutex_, so
  // this must not be called with that mutex held.
  Transport::Fetched fetched =
      transport.AEA(sercon, bytecount, ITLALastError(), [&] { return closeRequested(sercon); });
  setLastError(fetched.status);
  return std::move(fetched.bytes);
}

}  // namespace lorvex
