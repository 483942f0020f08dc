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

}  // namespace

ITLAComms::ITLAComms(CommunicationLog& log, LinkContext& context, PortOpener opener)
    : log_(log), context_(context), opener_(std::move(opener)), id_(nextInstanceId++) {}

void ITLAComms::closePort(SerialPort& sercon) {
  std::lock_guard port(portMutex_);
  sercon.close();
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

void ITLAComms::removeTicket(long long ticket) { ClearQueue(ticket); }

bool ITLAComms::waitForTurn(long long ticket, std::chrono::steady_clock::time_point taken) {
  const auto deadline = taken + queueWait_;
  std::unique_lock lock(queueMutex_);
  for (;;) {
    if (!queue_.empty() && queue_.front() == ticket) return true;
    if (std::find(queue_.begin(), queue_.end(), ticket) == queue_.end())
      throw LinkError("request abandoned: the request queue was emptied");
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
  if (!waitForTurn(ticket, taken)) return Reply::number(kNoAnswer);

  // The ticket is ours until we leave, whatever way we leave.
  struct TicketGuard {
    ITLAComms& self;
    long long ticket;
    ~TicketGuard() { self.removeTicket(ticket); }
  } guard{*this, ticket};
  std::lock_guard port(portMutex_);

  const bool write = rw != 0;
  const auto frame = buildRequest(reg, data, write);
  sendcom_ = frameWord(frame);
  Send_command(sercon, frame[0], frame[1], frame[2], frame[3]);
  const ReplyValues reply = Receive_response(sercon);
  readcom_ = frameWord(reply);
  log_.Add(readcom_, sendcom_);

  if (!write && (reply.b0 & 3) == 2) return Reply::bytes(AEA(sercon, reply.data()));
  return Reply::number(reply.data());
}

void ITLAComms::Send_command(SerialPort& sercon, int b0, int b1, int b2, int b3) {
  if (coBrite_) {
    const std::string text = bypassCommand(coBriteSlot_, b0, b1, b2, b3);
    sercon.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return;
  }
  // A byte waiting after the first three means the device took stray bytes as the
  // start of a frame and has already answered: realign it with single zero bytes
  // (it answers once four have gathered), then send the frame again.
  for (int attempt = 0; attempt <= kMaxResends; ++attempt) {
    if (!writeByte(sercon, b0) || !writeByte(sercon, b1) || !writeByte(sercon, b2)) return;
    const long waiting = sercon.waiting();
    if (waiting < 0) return;
    if (waiting == 0) {
      writeByte(sercon, b3);
      return;
    }
    if (!sercon.discardInput()) return;
    int zeros = 0;
    while (zeros < kMaxRepairZeros) {
      const long w = sercon.waiting();
      if (w < 0) return;
      if (w >= 4) break;
      if (!writeByte(sercon, 0)) return;
      ++zeros;
      std::this_thread::sleep_for(kRepairGap);
    }
    if (zeros >= kMaxRepairZeros) return;  // gave up: byte 3 never goes out
    if (!sercon.discardInput()) return;
  }
  // Still out of step after every resend we allow: fail like a missing reply.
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
  for (int n = bytecount; n > 0; n -= 2) {
    Send_command(sercon, frame[0], frame[1], frame[2], frame[3]);
    const ReplyValues r = Receive_response(sercon);
    // A failed read's 256 and 0 land as two zero bytes.
    result += static_cast<char>(r.b2 & 0xFF);
    result += static_cast<char>(r.b3 & 0xFF);
  }
  return result;
}

}  // namespace lorvex
