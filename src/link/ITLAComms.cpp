#include "link/ITLAComms.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "link/CoBriteText.h"
#include "link/CommunicationLog.h"
#include "link/LinkError.h"
#include "link/SerialPort.h"

namespace lorvex {

namespace {

std::atomic<std::uint64_t> nextInstanceId{1};

// The last status belongs to the calling thread, per link instance. The map is
// per thread; the one-entry cache in front keeps the request path free of hashing.
struct ThreadStatus {
  std::uint64_t cachedId = 0;
  int* cached = nullptr;
  std::unordered_map<std::uint64_t, int> byInstance;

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

bool writeByte(SerialPort& port, int value) {
  const std::uint8_t b = byteconv(value);
  return port.write(&b, 1);
}

// A whole reply, checksum good, that names another register than the request's.
bool forAnotherRegister(const ReplyValues& r, int reg) {
  if (frameWord(r) == kFailedReadWord || !checksumOk(r) || r.b1 == reg) return false;
  // A text device answers any four bytes with "AAAA"; link opening knows it by that NOP reply.
  return !(reg == REG_Nop && r.data() == ITLAComms::kSCPIMark);
}

}  // namespace

ITLAComms::ITLAComms(CommunicationLog& log, LinkContext& context, PortOpener opener)
    : log_(log), context_(context), opener_(std::move(opener)), id_(nextInstanceId++) {}

void ITLAComms::closePort(SerialPort& sercon) {
  std::unique_lock lock(queueMutex_);
  // Marked before the wait: a string fetch on this port stops at its next read,
  // and waiting requests let the close go first.
  closing_.push_back(&sercon);
  queueChanged_.wait(lock, [&] { return !portBusy_; });
  portBusy_ = true;
  lock.unlock();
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
    const auto it = std::find(queue_.begin(), queue_.end(), ticket);
    if (it != queue_.end()) queue_.erase(it);
  }
  queueChanged_.notify_all();
}

// Waits until the ticket heads the queue and the port is free, all within the
// one limit that counts from the ticket; false (ticket removed) when it passes.
bool ITLAComms::waitForTurn(const SerialPort& sercon, long long ticket, std::chrono::steady_clock::time_point taken) {
  const auto deadline = taken + queueWait_;
  std::unique_lock lock(queueMutex_);
  for (;;) {
    if (!queue_.empty() && queue_.front() == ticket && !portBusy_ && !closingLocked(sercon)) {
      portBusy_ = true;
      return true;
    }
    if (std::find(queue_.begin(), queue_.end(), ticket) == queue_.end())
      throw RequestAbandoned("request abandoned: the request queue was emptied");
    if (std::chrono::steady_clock::now() >= deadline) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
      lock.unlock();
      queueChanged_.notify_all();
      return false;
    }
    queueChanged_.wait_until(lock, deadline);
  }
}

Reply ITLAComms::ITLA(SerialPort& sercon, int reg, int data, int rw) {
  setLastError(ITLA_NOERROR);
  long long ticket;
  const auto taken = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(queueMutex_);
    ticket = ++maxrowticket_;
    queue_.push_back(ticket);
  }
  if (!waitForTurn(sercon, ticket, taken)) return Reply::number(kNoAnswer);

  // The ticket and the port are ours until we leave, whatever way we leave.
  struct TurnGuard {
    ITLAComms& self;
    long long ticket;
    ~TurnGuard() { self.endTurn(ticket); }
  } guard{*this, ticket};

  const bool write = rw != 0;
  const auto frame = buildRequest(reg, data, write);
  sendcom_ = frameWord(frame);
  const ReplyValues reply = exchange(sercon, frame);
  readcom_ = frameWord(reply);
  log_.Add(readcom_, sendcom_, coBrite_);

  // Only a reply with a good checksum starts a string fetch: the length of a
  // garbled one could hold the port for tens of thousands of reads.
  if (!write && ITLALastError() == ITLA_AEERROR) return Reply::bytes(AEA(sercon, reply.data()));
  return Reply::number(reply.data());
}

ReplyValues ITLAComms::exchange(SerialPort& sercon, const std::array<std::uint8_t, 4>& frame) {
  for (int attempt = 0; attempt <= kMaxResends; ++attempt) {
    const SendResult sent = Send_command(sercon, frame[0], frame[1], frame[2], frame[3]);
    if (sent == SendResult::Realigned) continue;
    // Our frame never went out whole (a port error, or a repair that gave up): bytes
    // waiting now answer something else, and must not pass for our reply.
    if (sent == SendResult::Failed) break;
    const ReplyValues reply = Receive_response(sercon);
    if (coBrite_ || !forAnotherRegister(reply, frame[1])) return reply;
    // Out of step, seen late: the device took stray bytes and our first three for
    // a frame, but its answer was not yet in when we looked after byte 2. That
    // answer is not ours, and our byte 3 now starts the device's next frame.
    if (!realign(sercon)) break;
  }
  // Not sent, or still out of step after every resend we allow: fail like a missing reply.
  setLastError(ITLA_CPERROR);
  return kFailedReply;
}

ITLAComms::SendResult ITLAComms::Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) {
  if (coBrite_) {
    const std::string text = bypassCommand(coBriteSlot_, b0, b1, b2, b3);
    sercon.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return SendResult::Sent;
  }
  if (!writeByte(sercon, b0) || !writeByte(sercon, b1) || !writeByte(sercon, b2)) return SendResult::Failed;
  // A byte waiting after the first three means the device took stray bytes as the
  // start of a frame and has already answered.
  const long waiting = sercon.waiting();
  if (waiting < 0) return SendResult::Failed;
  if (waiting > 0) return realign(sercon) ? SendResult::Realigned : SendResult::Failed;
  writeByte(sercon, b3);
  return SendResult::Sent;
}

// Drops what came early, then single zero bytes complete the device's half frame
// (it answers once four have gathered). False when it never answers.
bool ITLAComms::realign(SerialPort& sercon) {
  if (!sercon.discardInput()) return false;
  int zeros = 0;
  while (zeros < kMaxRepairZeros) {
    const long w = sercon.waiting();
    if (w < 0) return false;
    if (w >= 4) break;
    if (!writeByte(sercon, 0)) return false;
    ++zeros;
    std::this_thread::sleep_for(repairGap_);
  }
  if (zeros >= kMaxRepairZeros) return false;
  return sercon.discardInput();
}

ReplyValues ITLAComms::Receive_response(SerialPort& sercon) {
  if (coBrite_) return receiveCoBrite(sercon);
  std::uint8_t bytes[4];
  ReplyValues r = kFailedReply;
  bool complete = true;
  for (auto& b : bytes) {
    if (sercon.read(&b, 1) != 1) {
      complete = false;
      break;
    }
  }
  if (complete) r = {bytes[0], bytes[1], bytes[2], bytes[3]};
  setLastError(checksumOk(r) ? (r.b0 & 3) : ITLA_CSERROR);
  return r;
}

std::string ITLAComms::AEA(SerialPort& sercon, int bytecount) {
  if (coBrite_) {
    // The chassis fetched the string itself; its reply is all there is.
    const auto bytes = parseCoBriteAea(coBriteAEA_);
    if (!bytes) throw LinkError("chassis string reply holds a field that is not a byte");
    return *bytes;
  }
  std::string result;
  const auto frame = buildRequest(REG_AeaEar, 0, false);
  const auto wanted = static_cast<std::size_t>(std::clamp(bytecount, 0, kMaxAeaBytes));
  while (result.size() < wanted) {
    if (closeRequested(sercon)) {
      setLastError(ITLA_CPERROR);  // cut short: not a whole string
      break;
    }
    const ReplyValues r = exchange(sercon, frame);
    // A failed read's 256 and 0 land as two zero bytes.
    result += static_cast<char>(r.b2 & 0xFF);
    result += static_cast<char>(r.b3 & 0xFF);
    // No answer, a garbled one or a refusal: the device has stopped handing the
    // string out, or is gone. Reading on would only hold the port.
    if (ITLALastError() != ITLA_NOERROR) break;
  }
  return result;
}

}  // namespace lorvex
