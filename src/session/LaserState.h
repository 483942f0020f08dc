#pragma once
// The Settings tab's lower half without a window: the laser's output, hush mode and
// Silk Sweep. What the refresh derives from the registers, the texts of the status
// monitor, and the switching actions (LaserSwitch) that the tab and lorvexctl share.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "session/ReportSink.h"

namespace lorvex {
class Measurements;
class Parameters;
class RegisterLink;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session {

// What happens to one widget: left as it was, shown or hidden.
enum class Visibility { Keep, Shown, Hidden };

// One change of the lower half; everything at Keep (or no value) stays as it was.
struct LaserPanel {
  Visibility enable = Visibility::Keep;
  Visibility disable = Visibility::Keep;
  Visibility enableHush = Visibility::Keep;
  Visibility disableHush = Visibility::Keep;
  Visibility enableSweep = Visibility::Keep;
  Visibility disableSweep = Visibility::Keep;
  Visibility power = Visibility::Keep;  // the power, frequency and wavelength entries
  Visibility frequency = Visibility::Keep;
  Visibility wavelength = Visibility::Keep;
  std::optional<std::string> disableText;  // the Disable button's text
  std::optional<std::string> status;       // the status line

  bool operator==(const LaserPanel&) const = default;
};

inline constexpr char kDisableText[] = "Disable";
inline constexpr char kActivatingText[] = "Activating.\n Stop";

// The registers the refresh reads; no value where the read brought none or was not made.
struct LaserRegisters {
  std::optional<long> resena;  // REG_Resena
  std::optional<long> mode;    // REG_Mode
  std::optional<long> sweep;   // REG_Ssweepon
  bool hushAvailable = false;
  bool silkSweepAllowed = false;
};

// The refresh `statusupdate` from what it read. No value for REG_Resena changes
// nothing (no link). A mode or sweep read that brought no value (the link went
// during the refresh) leaves the buttons it decides as they were.
LaserPanel refreshPanel(const LaserRegisters& r);
// Reads the registers in the refresh's order (REG_Resena twice, REG_Mode only when
// the output is on and hush is available, REG_Ssweepon only in hush mode with Silk
// Sweep allowed) and derives the change.
LaserPanel statusupdate(RegisterLink& itla, const Parameters& parameters);

// The monitor's labels: bits 15..8 as 8 binary digits, a status register as at least
// 16 (65536, the no-response value, shows as 1 and 16 zeros).
std::string pendingBits(long nop);
std::string statusBits(long value);

// One pass of the monitor `monitor_pending`: no value where a read brought none or the
// pass skipped the reads (not Connected, or Interupts false).
struct MonitorTexts {
  std::optional<std::string> pending;  // "Pending (0x00)"
  std::optional<std::string> statusF;  // "StatusF (0x20)"
  std::optional<std::string> statusW;  // "StatusW (0x21)"
};
MonitorTexts monitorPass(RegisterLink& itla, const Parameters& parameters);

// How a switch-on ended.
enum class TurnOn {
  Settled,   // pending flags clear (or the no-response value): "Laser is on"
  Refused,   // execution error on the enable write; nothing changed
  Dropped,   // Disable came during the wait; the disable reported
  Ended,     // the link closed, the console or the workers stopped
  TimedOut,  // the time limit passed first
};

class LaserSwitch {
 public:
  struct Timing {
    std::chrono::milliseconds poll{500};             // between NOP reads of the wait
    std::optional<std::chrono::milliseconds> limit;  // none: wait as long as it takes
  };

  // The actions run on the caller's thread (the tab starts a worker per press) and hand
  // each change to `report`, in order; the wait rests through `workers`, whose stop
  // (or ending: SHUTDOWN) ends it.
  LaserSwitch(RegisterLink& itla, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
              ReportSink<LaserPanel> report, Timing timing);
  LaserSwitch(const LaserSwitch&) = delete;
  LaserSwitch& operator=(const LaserSwitch&) = delete;

  TurnOn enable_device();
  void disable_device();
  void enablehush_device();
  void disablehush_device();
  void enablesweep();
  void disablesweep();

  // True while enable_device waits for the pending flags.
  bool turningOn() const { return laser_turning_on_.load(); }

  // The texts of a wait that ended without the laser settling.
  static constexpr char kEndedText[] = "Status: Stopped waiting for the pending flags.";
  static constexpr char kTimedOutText[] = "Status: Pending flags still set. Stopped waiting.";

 private:
  // Why the wait should end now, before the next read.
  std::optional<TurnOn> waitEnds(std::chrono::steady_clock::time_point start) const;
  // Reports the wait's end unless a disable came first; false when it did.
  bool finish(const LaserPanel& change);

  RegisterLink& itla_;
  Parameters& p_;
  Measurements& measurements_;
  WorkerGroup& workers_;
  ReportSink<LaserPanel> report_;
  Timing timing_;
  std::atomic<bool> laser_turning_on_{false};
  // A disable and the end of a wait exclude each other, so the tab never gets
  // "Laser is on" after "Turned Laser off".
  std::mutex finishMutex_;
  // "SweepOffset" is added once, also when two presses race.
  std::mutex sweepMutex_;
};

}  // namespace lorvex::session
