/*
 * Collects incoming bytes into request frames and answers them from a table of registers. onBytes
 * does the framing and passes each full frame to answer, which respond and handle also reach with
 * a ready-made frame. Time comes in as an argument: busy and hold periods are deadlines compared
 * with it, so no timer runs. Register state is guarded by mu_, which answer holds while it calls
 * steps such as command, changed and written.
 */
#include "RegisterDevice.h"

#include <stdexcept>

#include "link/Frame.h"

namespace sim {

namespace {

// The mask lets a negative value through as its 16-bit pattern: -1 goes out as 0xFFFF.
Frame reply(int status, int reg, int data) { return lorvex::buildReply(status, reg, data & 0xFFFF); }

bool requestOk(const Frame& f) {
  // Bits 3-1 of byte 0 are zero in every request the console builds.
  if ((f[0] & 0x0E) != 0) return false;
  // The checksum sits in the top four bits of byte 0.
  return lorvex::checksum(f[0], f[1], f[2], f[3]) == (f[0] >> 4);
}

void checkReg(int reg) {
  if (reg < 0 || reg > 255) throw std::out_of_range("register number out of range");
}

}  // namespace

std::optional<Frame> RegisterDevice::respond(const Frame& request, TimePoint now) {
  int newBaud = 0;
  return answer(request, now, newBaud);
}

Frame RegisterDevice::handle(const Frame& request, TimePoint now) {
  // A caller here always gets a frame: for an unanswered request it is a CP reply with one bit of
  // the first byte flipped.
  if (std::optional<Frame> f = respond(request, now)) return *f;
  Frame none = reply(kStatusCP, request[1], 0);
  none[0] ^= 0x10;
  return none;
}

std::optional<Frame> RegisterDevice::answer(const Frame& request, TimePoint now, int& newBaud) {
  const int r = request[1];
  std::lock_guard lock(mu_);
  advance(now);
  if (silent()) return std::nullopt;
  if (!requestOk(request)) return reply(kStatusXE, r, 0);
  const bool write = (request[0] & 1) != 0;
  const std::uint16_t data = static_cast<std::uint16_t>(request[2] << 8 | request[3]);

  const std::uint16_t nop = nopFlags_ | pendingFlags(now);
  // A hold outranks everything below, so even a NOP gets CP. During a plain busy period the NOP
  // gets OK with the pending flag.
  if (now < holdUntil_) return reply(kStatusCP, r, r == kNopRegister ? nop | kPendingFlag : 0);
  const bool isBusy = now < busyUntil_;
  // NOP always answers, so a host can poll it while an operation runs.
  if (r == kNopRegister) return reply(kStatusOk, r, nop | (isBusy ? kPendingFlag : 0));
  if (isBusy) return reply(kStatusCP, r, 0);

  if (r == kAeaRegister) {
    // Readable only after a text register has been read and while part of its string remains.
    if (write || !aeaPending_) return reply(kStatusXE, r, 0);
    // The cast keeps a char above 0x7F from sign-extending into the other byte. An odd length is
    // padded: 5 bytes take three reads, the last with a zero low byte.
    const int hi = aeaPos_ < aea_.size() ? static_cast<std::uint8_t>(aea_[aeaPos_]) : 0;
    const int lo = aeaPos_ + 1 < aea_.size() ? static_cast<std::uint8_t>(aea_[aeaPos_ + 1]) : 0;
    aeaPos_ += 2;
    if (aeaPos_ >= aea_.size()) aeaPending_ = false;
    return reply(kStatusOk, r, hi << 8 | lo);
  }

  Register& x = reg(r);
  switch (x.kind) {
    case Kind::Absent:
      return reply(kStatusXE, r, 0);
    case Kind::Text:
      if (write) return reply(kStatusXE, r, 0);
      // A new string read restarts the hand-out.
      aea_ = x.text;
      aeaPos_ = 0;
      aeaPending_ = !aea_.empty();
      // The reply announces the length in bytes. An empty text announces 0 and leaves nothing to
      // fetch.
      return reply(kStatusAEA, r, static_cast<int>(aea_.size()));
    case Kind::Value:
      if (!write && x.selected) {
        const std::optional<int> v = readSelected(r, data, now);
        return v ? reply(kStatusOk, r, *v) : reply(kStatusXE, r, 0);
      }
      if (!write) return reply(kStatusOk, r, readValue(r, x.value, now));
      if (!x.writable) return reply(kStatusXE, r, 0);
      // When command returns an outcome, the value is not stored here and changed and written are
      // not called.
      if (const std::optional<Outcome> o = command(r, data, now)) {
        if (o->unanswered) return std::nullopt;
        if (o->holdUntil) holdUntil_ = *o->holdUntil;
        newBaud = o->newBaud;
        return reply(o->status, r, o->status == kStatusXE ? 0 : data);
      }
      if (!allowWrite(r, data)) return reply(kStatusXE, r, 0);
      x.value = data;
      changed(r);
      written(r, data, now);
      // The slow write itself is answered OK; later requests other than NOP get CP until the time
      // is up.
      if (x.slow && busyTime_.count() > 0) busyUntil_ = now + busyTime_;
      return reply(kStatusOk, r, data);
  }
  return reply(kStatusXE, r, 0);
}

void RegisterDevice::onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) {
  if (bytes.empty()) return;
  const std::chrono::milliseconds gap(frameGapMs_.load(std::memory_order_relaxed));
  // Dropping a stale partial frame restores the framing after a lost or extra byte. A gap setting
  // of 0 keeps partial bytes however long the pause.
  if (have_ > 0 && gap.count() > 0 && now - lastByte_ > gap) have_ = 0;
  lastByte_ = now;
  for (std::uint8_t b : bytes) {
    partial_[have_++] = b;
    if (have_ < partial_.size()) continue;
    have_ = 0;
    int newBaud = 0;
    const std::optional<Frame> f = answer(partial_, now, newBaud);
    // An unanswered request still yields an Answer, with an empty reply, so the server can count
    // it and its wire time.
    out.push_back(Answer{f ? Bytes(f->begin(), f->end()) : Bytes{}, partial_.size(), newBaud});
  }
}

void RegisterDevice::baudChanged(int baud) {
  std::lock_guard lock(mu_);
  rateChanged(baud);
}

void RegisterDevice::corrupt(Bytes& reply) const {
  // Flips two bits in the checksum half of the byte and leaves the data bytes alone.
  if (!reply.empty()) reply[0] ^= 0x50;
}

RegisterDevice::Register RegisterDevice::makeValue(int value, unsigned flags) {
  Register r;
  r.kind = Kind::Value;
  r.writable = (flags & kWritable) != 0;
  r.slow = (flags & kSlow) != 0;
  r.isSigned = (flags & kSigned) != 0;
  r.selected = (flags & kSelected) != 0;
  r.value = static_cast<std::uint16_t>(value & 0xFFFF);
  return r;
}

RegisterDevice::Register RegisterDevice::makeText(std::string text) {
  Register r;
  r.kind = Kind::Text;
  r.text = std::move(text);
  return r;
}

void RegisterDevice::define(int r, Register def) {
  checkReg(r);
  std::lock_guard lock(mu_);
  reg(r) = std::move(def);
  changed(r);
}

void RegisterDevice::setRegister(int r, int value) {
  checkReg(r);
  // Accepts signed and unsigned 16-bit values alike: -1 and 65535 are both stored as 0xFFFF.
  if (value < -32768 || value > 65535) throw std::out_of_range("register value out of range");
  std::lock_guard lock(mu_);
  Register& x = reg(r);
  // An existing value register keeps its flags; another kind is replaced by one with default
  // flags.
  if (x.kind != Kind::Value) {
    x = Register{};
    x.kind = Kind::Value;
  }
  x.value = static_cast<std::uint16_t>(value & 0xFFFF);
  changed(r);
}

int RegisterDevice::registerValue(int r) const {
  checkReg(r);
  std::lock_guard lock(mu_);
  const Register& x = regs_[static_cast<std::size_t>(r)];
  // A stored 0xFFFF reads as -1 if the register is signed, otherwise as 65535.
  return x.isSigned ? static_cast<std::int16_t>(x.value) : x.value;
}

void RegisterDevice::setText(int r, std::string text) {
  checkReg(r);
  std::lock_guard lock(mu_);
  Register& x = reg(r);
  x = Register{};
  x.kind = Kind::Text;
  x.text = std::move(text);
  changed(r);
}

// Stores each word high byte first, the order in which string reads hand bytes out: 0x4142 becomes
// "AB".
void RegisterDevice::setWords(int r, std::initializer_list<std::uint16_t> words) {
  std::string bytes;
  for (std::uint16_t w : words) {
    bytes.push_back(static_cast<char>(w >> 8));
    bytes.push_back(static_cast<char>(w & 0xFF));
  }
  setText(r, std::move(bytes));
}

RegisterDevice::Kind RegisterDevice::kind(int r) const {
  checkReg(r);
  std::lock_guard lock(mu_);
  return regs_[static_cast<std::size_t>(r)].kind;
}

void RegisterDevice::setBusyTime(std::chrono::milliseconds t) {
  std::lock_guard lock(mu_);
  busyTime_ = t;
  // Zero or less also ends a busy period already running; a new positive time affects only later
  // slow writes.
  if (t.count() <= 0) busyUntil_ = {};
}

void RegisterDevice::setNopFlags(std::uint16_t flags) {
  std::lock_guard lock(mu_);
  nopFlags_ = flags;
}

bool RegisterDevice::busy(TimePoint now) const {
  std::lock_guard lock(mu_);
  return now < busyUntil_ || now < holdUntil_;
}

}  // namespace sim
