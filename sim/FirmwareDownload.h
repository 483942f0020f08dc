#pragma once
// A simulated laser's side of a firmware download:
//
//   DLConfig 0x14  2 abort: idle, a partial image dropped.   0x3001 init write: receiving, image emptied.
//                  4 done: receiving ends (XE unless receiving).
//                  0x10 init check: CP; the NOP pending flag 0x0100 stays up for the check time, then
//                  DLStatus tells the result (XE unless done was written).
//                  0x0320 run: only after a check that found the image valid (else XE); counted.
//                  Anything else XE.
//   EAR 0x10       each write while receiving appends a word; every Nth answers CP and holds the
//                  laser for a while (the word is taken): meanwhile every request, NOP included,
//                  answers CP, so a host polling NOP until it no longer does loses no word.
//                  XE while not receiving.
//   DLStatus 0x15  bit 0: the last check found the image valid (RayImage.h); 0 before any check.
//
// Faults break one step each (DownloadFault). Not thread-safe: the laser calls it under
// its register table's lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Device.h"

namespace sim {

namespace download {
inline constexpr std::uint16_t kAbort = 2, kInitWrite = 0x3001, kDone = 4, kInitCheck = 0x10, kRun = 0x0320;
inline constexpr std::uint16_t kImageValid = 0x0001;  // DLStatus bit
}  // namespace download

enum class DownloadStep : std::uint8_t {
  None,
  Abort,        // abort answers XE
  InitWrite,    // init write answers XE
  Ear,          // every EAR write answers XE
  Done,         // done answers XE
  InitCheck,    // init check answers XE
  DlStatus,     // the check finds the image invalid, whatever it is
  Pending,      // the NOP pending flag stays up
  SilentAfter,  // after `silentAfter` EAR words the laser answers nothing at all
};

struct DownloadFault {
  DownloadStep step = DownloadStep::None;
  std::size_t silentAfter = 0;
  bool operator==(const DownloadFault&) const = default;
};

// "none", "abort", "init-write", "ear", "done", "init-check", "dlstatus", "pending",
// "silent-after:N"; nullopt for anything else.
std::optional<DownloadFault> parseDownloadFault(std::string_view text);
inline constexpr const char* kDownloadFaultNames =
    "none, abort, init-write, ear, done, init-check, dlstatus, pending, silent-after:N";

struct DownloadTiming {
  int earCpEvery = 97;  // every Nth EAR word answers CP; 0 = never
  std::chrono::milliseconds earCpTime{15};
  std::chrono::milliseconds initCheckTime{1000};
};

enum class DownloadState : std::uint8_t {
  Idle,
  Receiving,  // after init write
  Received,   // after done
  Checking,   // after init check, for the check time
  Checked,    // DLStatus tells the result
};

class FirmwareDownload {
 public:
  // What a write comes to: its reply status, how long the laser then answers only CP
  // (see RegisterDevice::Outcome), and whether it fell silent instead of answering.
  struct Reply {
    int status = 0;
    std::optional<TimePoint> holdUntil{};
    bool unanswered = false;
  };

  explicit FirmwareDownload(DownloadTiming timing = {}, DownloadFault fault = {});

  // Catches up with a check that ended by `now`.
  void advance(TimePoint now);
  Reply dlConfig(std::uint16_t value, TimePoint now);
  Reply ear(std::uint16_t word, TimePoint now);
  std::uint16_t dlStatus() const;
  std::uint16_t pendingFlags(TimePoint now) const;
  bool silent() const { return silent_; }

  // A new fault replaces the old one; it also ends a silence.
  void setFault(DownloadFault fault);
  void setTiming(DownloadTiming timing) { timing_ = timing; }
  const DownloadTiming& timing() const { return timing_; }

  DownloadState state() const { return state_; }
  const std::vector<std::uint16_t>& received() const { return received_; }
  int runs() const { return runs_; }
  // The image the laser last ran (empty before the first run).
  const std::vector<std::uint16_t>& lastImage() const { return lastImage_; }

 private:
  void restart(DownloadState state);

  DownloadTiming timing_;
  DownloadFault fault_;
  bool silent_ = false;
  DownloadState state_ = DownloadState::Idle;
  std::vector<std::uint16_t> received_;
  TimePoint checkEnds_{};
  bool checkValid_ = false;  // the result a running or ended check gives
  int runs_ = 0;
  std::vector<std::uint16_t> lastImage_;
};

}  // namespace sim
