#pragma once
// The LXAM1xx tab without a window: the monitor that shows what identification found
// and reads the power and wavelength once a second, the wavelength setting, and the
// firmware update that sends the offered firmware to the device line by line.
// Reports one LxamReport per pass or step; the tab applies each on the GUI thread.
//
// Threads: the monitor runs on the tab's loop, every button press on a thread of its
// own. The update keeps the monitor out by clearing LXAM1xx and waiting until the pass
// in progress has ended. Replies to the firmware lines are ignored: a device that takes
// lines without answering is updated, and when any line got no reply the end says how
// many, on the progress label and the console. Only a transaction the port could not
// carry (a write or read error, or the port gone) ends the update early: the reason
// stays on the progress label, the port goes back to 9600 baud when it was raised, and
// the monitor resumes. Stopping the tab (or the console) ends the update's waits at
// once and stops it before its next line.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "session/ReportSink.h"

namespace lorvex {
class LinkRate;
class Parameters;
class RegisterLink;
class VersionCheck;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session {

inline constexpr char kLxamNoData[] = "No Data";
inline constexpr char kLxamUpgradeInProgress[] = "FIRMWARE UPGRADE IN PROGRESS";
inline constexpr char kLxamUpgradeStarting[] = "Starting upgrade. Do not disturb.";
inline constexpr char kLxamTerminating[] = "Terminating thread LXAM1xx";
// Why an update stopped early: the port failed under a transaction, or the link is gone.
inline constexpr char kLxamPortFailed[] = "the port failed";
inline constexpr char kLxamPortClosed[] = "the port was closed";

// The rates of a "High Speed" update: the device's usual one and the raised one.
inline constexpr int kLxamBaud = 9600;
inline constexpr int kLxamHighBaud = 115200;

inline constexpr char kLxamPowerQuery[] = ":SYSTEM:POWER ?;";
inline constexpr char kLxamWavelengthQuery[] = ":SYSTEM:WAVELENGTH ?;";
inline constexpr char kLxamHighBaudCommand[] = ":SYSTEM:CONFIG:BAUDRATE 115200;";
inline constexpr char kLxamBaudCommand[] = ":SYSTEM:CONFIG:BAUDRATE 9600;";

// "1527 - 1567 nm", "-10 - 10 dBm": the ranges rounded to whole numbers.
std::string lxamWavelengthRange(double min, double max);
std::string lxamPowerRange(double min, double max);
// "TS 210".
std::string lxamVersionText(long long version);
// "Upgrade 028 Percent Complete": 100 x line / lines, truncated.
std::string lxamProgressText(std::size_t line, std::size_t lines);
// "Upgrade ended: 12 of 350 lines got no reply from the device".
std::string lxamUnansweredText(std::size_t unanswered, std::size_t lines);
// The wavelength command for `nm`: ":SYSTEM:WAVELENGTH 1560;".
std::string lxamWavelengthCommand(int nm);
// A whole number written with digits only (blanks around the entry's text are
// dropped): "1560". No value for a sign, a point, any other character, no digit at
// all, or a number beyond int.
std::optional<int> lxamWholeNumber(std::string_view text);
// Whether `nm` lies within the wavelength range as the tab shows it (rounded to whole
// nm). A range not known yet (the maximum not above the minimum) holds every value.
bool lxamWithinRange(int nm, double min, double max);

// What the monitor shows once identification has new data.
struct LxamIdentity {
  std::string partnumber, serialnumber;
  std::string powerRange, wavelengthRange;
  std::string version;     // "TS 210"
  std::string wavelength;  // the wavelength entry, "%.0f" of WavelengthActual
};

// The changes of one monitor pass or one step of an action, applied in this order;
// no value (or false) leaves a widget as it was.
struct LxamReport {
  // The firmware version row (label, value, "FW Update Available", "High Speed") goes
  // for the rest of the run.
  bool hideVersionRow = false;
  std::optional<LxamIdentity> identity;
  // No newer firmware is offered: the update button goes for the rest of the run.
  bool hideUpdateButton = false;
  // The power reading (or "No Data", or the update's notice).
  std::optional<std::string> power;
  // The wavelength entry's text (then taken as valid), and whether "Update" takes what
  // the entry holds.
  std::optional<std::string> wavelength;
  std::optional<bool> wavelengthValid;
  // The progress label shown with this text; hidden again.
  std::optional<std::string> progress;
  bool hideProgress = false;
  // An update runs: "FW Update Available" takes no press until it has ended.
  std::optional<bool> updateRunning;
};

enum class LxamUpdateOutcome {
  Done,            // every line sent (answered or not), the pause waited out, the rate back
  Failed,          // the port failed or went: ended early, the reason shown
  Stopped,         // the tab or the console stopped: ended before the next line
  AlreadyRunning,  // another update runs: nothing sent
};

class LXAM1xxLogic {
 public:
  struct Timing {
    std::chrono::milliseconds period{1000};  // between the monitor's passes
    std::chrono::milliseconds settle{5000};  // after the last firmware line
  };

  // Text commands go through `itla`; `rate` is the same link's rate and `scpiActive`
  // tells whether the link is in text mode. The firmware lines come from `firmware`.
  // Waits end early on the stop of `workers` (or the console's) and on its ending
  // (SHUTDOWN). Every change goes to `report`, from the thread of the operation, in order.
  LXAM1xxLogic(RegisterLink& itla, LinkRate& rate, std::function<bool()> scpiActive, const VersionCheck& firmware,
               Parameters& parameters, WorkerGroup& workers, ReportSink<LxamReport> report, Timing timing);
  LXAM1xxLogic(const LXAM1xxLogic&) = delete;
  LXAM1xxLogic& operator=(const LXAM1xxLogic&) = delete;

  // Starts the monitor loop "LXAM1xx-pending": after `startDelay` a pass a period until
  // SHUTDOWN or the stop, then "Terminating thread LXAM1xx".
  void monitor_pending(std::chrono::milliseconds startDelay);
  // One pass: nothing unless LXAM1xx is true and the link is in text mode. True when
  // it talked to the device.
  bool pass();

  // The "Update" button with the entry's text: a whole number of nm that differs from
  // WavelengthActual is sent and stored. True when the command went out. A number
  // outside the range shown is marked and sent all the same: the device decides.
  bool set_device(const std::string& entry);
  // Whether the entry's text shows blue: a whole number of nm within the range shown.
  bool entryValid(const std::string& entry) const;

  // The "FW Update Available" button, on the caller's thread; `highSpeed` is the
  // "High Speed" box.
  LxamUpdateOutcome updatefirmware(bool highSpeed);
  bool updating() const { return updating_.load(); }

 private:
  LxamIdentity identity() const;

  RegisterLink& itla_;
  LinkRate& rate_;
  std::function<bool()> scpiActive_;
  const VersionCheck& firmware_;
  Parameters& p_;
  WorkerGroup& workers_;
  ReportSink<LxamReport> report_;
  Timing timing_;

  // Held by a pass from its look at LXAM1xx to its end, so the update knows when no
  // pass can still be talking.
  std::mutex pass_;
  std::atomic<bool> updating_{false};
};

}  // namespace lorvex::session
