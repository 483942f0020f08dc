#pragma once
// The Silk Jump tab without a window: what the status loop shows from the table in
// the store and the laser's state, the entries' numbers, and the actions (calibrate,
// stop, download, jump) as SilkJumpActions. Both report in one shape, SilkJumpScreen.

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "session/LaserState.h"
#include "session/ReportSink.h"
#include "session/SettingsUpdate.h"

namespace lorvex {
class Parameters;
class PollingPause;
class RegisterLink;
class WorkerGroup;
struct SilkJumpResult;
}  // namespace lorvex

namespace lorvex::session {

inline constexpr int kSilkJumpRows = 10;
inline constexpr char kSilkJumpUnknown[] = "Verified number of channels unknown";

// The entries hold whole numbers (blanks around allowed); no value for anything else
// or a number out of the range the registers carry. The tab shows such an entry red
// and sends nothing.
std::optional<long long> wholeEntry(std::string_view text);
std::optional<int> channelCountEntry(std::string_view text);  // 1..32767 (REG_Sjumpcal)
std::optional<int> startChannelEntry(std::string_view text);  // 0..16383
std::optional<int> jumpChannelEntry(std::string_view text);   // 0..16383 (0x4000 + n)

// Whether the laser the store describes gets the SilkJump tab: Silk Jump allowed and an
// LXTR700 serial (LX70...).
bool silkJumpTabShown(const Parameters& parameters);

// A jump to channel n of the downloaded table: select it (0x4000 + n), then jump (1).
std::array<settings::RegisterWrite, 2> jumpWrites(int channel);

// "Calibrating channel %d / %d" from a REG_Sjumpcal read while it runs.
std::string calibrationProgress(long calibrateRead, int channels);

// What the tab shows now, as the status loop reads it (copies kept by the tab).
struct SilkJumpShown {
  std::string status;        // the status label
  std::string firstChannel;  // the first table row's channel label
  std::string startEntry;    // the start-channel entry
  // The count the rows were last drawn for (the count text says it unless a status is held).
  std::optional<double> rowsFor{};
};

struct SilkJumpRow {
  std::string channel;
  std::string frequency;
  bool operator==(const SilkJumpRow&) const = default;
};

// The changes of one pass of the status loop or one step of an action; Keep and no
// value leave a widget as it was.
struct SilkJumpScreen {
  Visibility startRow = Visibility::Keep;  // "Start channel for display" and its entry
  std::optional<std::string> status;
  std::optional<std::array<SilkJumpRow, kSilkJumpRows>> rows;
  std::optional<double> rowsFor{};               // the count `rows` were drawn for
  Visibility jumpRow = Visibility::Keep;         // jump button, "to channel", entry
  Visibility calibrationRow = Visibility::Keep;  // channel-count label, entry, Calibrate
  // The actions': "Stop Calibrate" and "Download again".
  Visibility stopCalibrate = Visibility::Keep;
  Visibility downloadAgain = Visibility::Keep;
  bool operator==(const SilkJumpScreen&) const = default;
};

// The table part of a pass: the start-channel row and, when needed, the status and
// the rows. Redrawn when the status contains "unknown", the first label is not
// "channel <start>", or the status does not give the current count (so the rows grow
// with a download). A start entry that is not a whole number leaves the rows as they are.
// A `heldStatus` (a download that stopped early, or a refused press, says so) stands in
// the count's place; the rows then follow the count through `rowsFor`.
SilkJumpScreen silkJumpTable(const Parameters& parameters, const SilkJumpShown& shown,
                             std::string_view heldStatus = {});

// The rows and buttons from the laser: jump row only when REG_Resena reads exactly 8,
// REG_Mode exactly 2 and the count is above 0; calibration row only when REG_Resena
// reads exactly 0. A read without a value counts as neither.
void silkJumpButtons(SilkJumpScreen& screen, const std::optional<double>& count, std::optional<long> resena,
                     std::optional<long> mode, std::optional<long> resenaAgain);

// A whole pass of `statusupdate`: nothing when not Connected or Interupts false.
SilkJumpScreen silkJumpPass(RegisterLink& itla, const Parameters& parameters, const SilkJumpShown& shown,
                            std::string_view heldStatus = {});

enum class CalibrateStart {
  Done,             // started, and followed to its end (or the console's stop)
  NotWhole,         // the channel count is not a whole number 1..32767: nothing sent
  AlreadyRunning,   // another press's calibration runs: nothing sent
  DownloadRunning,  // a table download runs: nothing sent
};
inline constexpr char kCalibrationRunningText[] = "Calibration already running";
inline constexpr char kDownloadRunningText[] = "Download already running; wait for it to end";

enum class DownloadOutcome {
  Completed,           // the whole table: "Download completed"
  StoppedEarly,        // broken off or at the bound: downloadEndText says how far it got
  AlreadyRunning,      // another download runs: nothing sent
  CalibrationRunning,  // a calibration runs (it downloads at its end): nothing sent
};

// What the status label says at the end of a download: "Download completed" only for
// the whole table. Otherwise how many entries came, out of `expected` (the last whole
// table's length) when known. The texts never hold "unknown": the status loop redraws
// a label that does.
std::string downloadEndText(const SilkJumpResult& result, std::optional<int> expected);

class SilkJumpActions {
 public:
  struct Timing {
    std::chrono::milliseconds progress{5000};  // between REG_Sjumpcal reads
  };

  // The actions run on the caller's thread (the tab starts a worker per press) and hand
  // each step's changes to `report`, in order; the calibration rests through `workers`,
  // whose stop (or ending: SHUTDOWN) ends it, and holds `pause` (DoNotTest) while it runs.
  SilkJumpActions(RegisterLink& itla, Parameters& parameters, PollingPause& pause, WorkerGroup& workers,
                  ReportSink<SilkJumpScreen> report, Timing timing);
  SilkJumpActions(const SilkJumpActions&) = delete;
  SilkJumpActions& operator=(const SilkJumpActions&) = delete;

  // Calibrates the entry's count of channels and follows it to the end, then downloads.
  // Refused (and said so on the status label) while a calibration or a download runs.
  CalibrateStart calibrate(std::string_view channelCount);
  void calibratestop();
  // One download at a time: their register-208 sequences would interleave and mix the
  // bytes of different entries. A refusal is said on the status label and the console.
  DownloadOutcome download();
  // false when the entry is not a channel number: nothing sent.
  bool jump(std::string_view channel);

  bool calibrating() const { return activity_.load() == Activity::Calibrating; }
  // What the status loop shows in the count's place; empty for the count.
  std::string heldStatus() const;

 private:
  enum class Activity { Idle, Calibrating, Downloading };
  // Idle when `activity` is now claimed; otherwise the one that runs.
  Activity claim(Activity activity);
  void refuse(const char* text);
  void showStatus(std::string text);
  // true: "Stop Calibrate" shown and "Download again" hidden; false: the reverse.
  static SilkJumpScreen calibrationButtons(bool running);
  // The download itself; `held` gets what the status loop keeps showing after it.
  DownloadOutcome downloadTable(std::string& held);
  void setHeldStatus(std::string text);

  RegisterLink& itla_;
  Parameters& p_;
  PollingPause& pause_;
  WorkerGroup& workers_;
  ReportSink<SilkJumpScreen> report_;
  Timing timing_;
  // The one calibration or download that runs (`calibrationstarted` is Calibrating);
  // a calibration's own download runs inside its claim.
  std::atomic<Activity> activity_{Activity::Idle};
  // The last whole table's length since the last calibration; -1 when none is known.
  std::atomic<int> wholeTable_{-1};
  mutable std::mutex heldMutex_;  // held_, and the claims and ends of a download
  std::string held_;
};

}  // namespace lorvex::session
