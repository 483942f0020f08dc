#pragma once
// A device that speaks four-byte register frames: a table of 256 registers,
// strings handed out through the AEA register, and a busy window after writes
// to slow registers. Profiles (LaserModel, ...) fill the table and add
// behaviour through the hooks (command registers, a device that falls silent).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "Device.h"

namespace sim {

using Frame = std::array<std::uint8_t, 4>;

// Reply status, bits 1-0 of reply byte 0.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusXE = 1;   // execution error
inline constexpr int kStatusAEA = 2;  // data = length of a string to fetch from kAeaRegister
inline constexpr int kStatusCP = 3;   // command pending

inline constexpr int kNopRegister = 0x00;
inline constexpr int kAeaRegister = 0x0B;
// NOP data bit that shows an operation in progress.
inline constexpr std::uint16_t kPendingFlag = 0x0100;
// Frame gap of a device without an inter-byte time-out (see setFrameGap).
inline constexpr std::chrono::milliseconds kKeepHalfFrames{0};

class RegisterDevice : public Device {
 public:
  enum class Kind : std::uint8_t {
    Absent,  // unknown: every access replies XE
    Value,   // a 16-bit number
    Text,    // bytes handed out through kAeaRegister (strings, or words big-endian)
  };
  struct Register {
    Kind kind = Kind::Absent;
    bool writable = false;
    bool slow = false;      // a write starts the busy window
    bool isSigned = false;  // only how registerValue() reads it back
    // A read's data picks what it answers (a channel, a selector): see readSelected().
    bool selected = false;
    std::uint16_t value = 0;
    std::string text;
  };

  // Table entries for profiles' constructors. Flags of a Value register:
  static constexpr unsigned kWritable = 1, kSlow = 2, kSigned = 4, kSelected = 8;
  static Register makeValue(int value, unsigned flags = 0);
  static Register makeText(std::string text);

  // Answers one request frame received at `now`, or nullopt when the device leaves it
  // unanswered (it has fallen silent).
  std::optional<Frame> respond(const Frame& request, TimePoint now);
  // The same for callers that always take a frame: an unanswered request gives status
  // CP (as a console counts a missing reply) with a broken checksum.
  Frame handle(const Frame& request, TimePoint now);

  void onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) override;
  void resetInput() override { have_ = 0; }
  // Breaks the checksum nibble, leaving the rest of the frame intact.
  void corrupt(Bytes& reply) const override;
  void baudChanged(int baud) override;

  // Table access for profiles, tests and run-time commands. Thread-safe.
  void define(int reg, Register r);
  void undefine(int reg) { define(reg, Register{}); }
  // Sets a Value register (an unknown one becomes a read-only Value register).
  // Accepts -32768..65535; side effects of a wire write (slow, validation) do not apply.
  void setRegister(int reg, int value);
  // The stored value; signed registers come back negative where they are.
  int registerValue(int reg) const;
  void setText(int reg, std::string text);
  void setWords(int reg, std::initializer_list<std::uint16_t> words);
  Kind kind(int reg) const;

  // A gap longer than this inside a frame drops the bytes received so far, so a
  // device knocked out of step falls back in once the host pauses.
  // kKeepHalfFrames: never; after a stray byte only the host can realign it.
  void setFrameGap(std::chrono::milliseconds gap) { frameGapMs_ = gap.count(); }
  void setBusyTime(std::chrono::milliseconds t);
  void setNopFlags(std::uint16_t flags);
  bool busy(TimePoint now) const;

 protected:
  // What a write to a command register (see command()) comes to.
  struct Outcome {
    int status = kStatusOk;  // kStatusXE refuses it; kStatusCP: taken, still at work
    // Every request until then answers CP, NOP included: the device is too busy even
    // to be polled, so a host that polls NOP while it answers CP waits it out.
    std::optional<TimePoint> holdUntil{};
    int newBaud = 0;          // nonzero: the device talks at this rate once the reply is out
    bool unanswered = false;  // no reply (the device fell silent)
  };

  // Hooks, called with the table locked: use reg() inside, not the public setters.
  // The value a wire read returns for a Value register.
  virtual int readValue(int reg, std::uint16_t stored, TimePoint now) {
    (void)reg;
    (void)now;
    return stored;
  }
  // The answer to a wire read of a `selected` Value register with `data`; nullopt replies XE.
  virtual std::optional<int> readSelected(int reg, std::uint16_t data, TimePoint now) {
    (void)reg;
    (void)data;
    (void)now;
    return std::nullopt;
  }
  // False rejects a wire write with XE.
  virtual bool allowWrite(int reg, std::uint16_t value) {
    (void)reg;
    (void)value;
    return true;
  }
  // After a register changed (wire write or setter); derived registers follow here.
  virtual void changed(int reg) { (void)reg; }
  // After a wire write was taken, with its time (what a write starts: a wait, a run).
  virtual void written(int reg, std::uint16_t value, TimePoint now) {
    (void)reg;
    (void)value;
    (void)now;
  }
  // Before every request: state that runs on its own (a calibration) catches up to `now`.
  virtual void advance(TimePoint now) { (void)now; }
  // NOP flags the profile raises at `now`, on top of the configured ones.
  virtual std::uint16_t pendingFlags(TimePoint now) {
    (void)now;
    return 0;
  }
  // A wire write to a writable Value register that the profile carries out itself,
  // storing what it likes (a download step, a rate switch); nullopt: a plain write.
  virtual std::optional<Outcome> command(int reg, std::uint16_t value, TimePoint now) {
    (void)reg;
    (void)value;
    (void)now;
    return std::nullopt;
  }
  // True while the device answers nothing at all, not even a malformed request.
  virtual bool silent() { return false; }
  // The rate the device talks at: at the server's start and after every change.
  virtual void rateChanged(int baud) { (void)baud; }

  // For a profile's own thread-safe setters: the table's lock, which the hooks run under.
  std::unique_lock<std::mutex> lockTable() const { return std::unique_lock(mu_); }

  Register& reg(int r) { return regs_[static_cast<std::size_t>(r & 0xFF)]; }

 private:
  // respond(), and the rate the device switches to after it (0: none).
  std::optional<Frame> answer(const Frame& request, TimePoint now, int& newBaud);

  mutable std::mutex mu_;
  std::array<Register, 256> regs_{};
  std::uint16_t nopFlags_ = 0;
  std::chrono::milliseconds busyTime_{0};
  TimePoint busyUntil_{};
  TimePoint holdUntil_{};  // see Outcome::holdUntil
  // The AEA string being handed out, and how far.
  std::string aea_;
  std::size_t aeaPos_ = 0;
  bool aeaPending_ = false;
  // Request bytes received so far, and when the last came (server thread only).
  Frame partial_{};
  std::size_t have_ = 0;
  TimePoint lastByte_{};
  std::atomic<std::chrono::milliseconds::rep> frameGapMs_{50};
};

}  // namespace sim
