#pragma once
// The Silk Jump tab without a window: what the status loop shows from the table in
// the store and the laser's state, the entries' numbers, and the actions (calibrate,
// stop, download, jump) as SilkJumpActions reporting through SilkJumpView.

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "session/LaserState.h"

namespace lorvex {
class Parameters;
class RegisterLink;
class WorkerGroup;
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

// "Calibrating channel %d / %d" from a REG_Sjumpcal read while it runs.
std::string calibrationProgress(long calibrateRead, int channels);

// What the tab shows now, as the status loop reads it (copies kept by the tab).
struct SilkJumpShown {
  std::string status;        // the status label
  std::string firstChannel;  // the first table row's channel label
  std::string startEntry;    // the start-channel entry
};

struct SilkJumpRow {
  std::string channel;
  std::string frequency;
  bool operator==(const SilkJumpRow&) const = default;
};

// One pass's changes; Keep and no value leave a widget as it was.
struct SilkJumpScreen {
  Visibility startRow = Visibility::Keep;  // "Start channel for display" and its entry
  std::optional<std::string> status;
  std::optional<std::array<SilkJumpRow, kSilkJumpRows>> rows;
  Visibility jumpRow = Visibility::Keep;         // jump button, "to channel", entry
  Visibility calibrationRow = Visibility::Keep;  // channel-count label, entry, Calibrate
  bool operator==(const SilkJumpScreen&) const = default;
};

// The table part of a pass: the start-channel row and, when needed, the status and
// the rows. Redrawn when the status contains "unknown", the first label is not
// "channel <start>", or the status does not give the current count (so the rows grow
// with a download). A start entry that is not a whole number leaves the rows as they are.
SilkJumpScreen silkJumpTable(const Parameters& parameters, const SilkJumpShown& shown);

// The rows and buttons from the laser: jump row only when REG_Resena reads exactly 8,
// REG_Mode exactly 2 and the count is above 0; calibration row only when REG_Resena
// reads exactly 0. A read without a value counts as neither.
void silkJumpButtons(SilkJumpScreen& screen, const std::optional<double>& count, std::optional<long> resena,
                     std::optional<long> mode, std::optional<long> resenaAgain);

// A whole pass of `statusupdate`: nothing when not Connected or Interupts false.
SilkJumpScreen silkJumpPass(RegisterLink& itla, const Parameters& parameters, const SilkJumpShown& shown);

// Where SilkJumpActions report; called from the action's thread, in order.
class SilkJumpView {
 public:
  virtual ~SilkJumpView() = default;
  virtual void showStatus(const std::string& text) = 0;
  // true: "Stop Calibrate" shown and "Download again" hidden; false: the reverse.
  virtual void showCalibrating(bool running) = 0;
  virtual void hideStopCalibrate() = 0;
};

enum class CalibrateStart {
  Done,            // started, and followed to its end (or the console's stop)
  NotWhole,        // the channel count is not a whole number 1..32767: nothing sent
  AlreadyRunning,  // another press's calibration runs: nothing sent
};
inline constexpr char kCalibrationRunningText[] = "Calibration already running";

class SilkJumpActions {
 public:
  struct Timing {
    std::chrono::milliseconds progress{5000};  // between REG_Sjumpcal reads
  };

  // The actions run on the caller's thread (the tab starts a worker per press);
  // the calibration pauses through `workers`, whose stop ends it.
  SilkJumpActions(RegisterLink& itla, Parameters& parameters, WorkerGroup& workers, SilkJumpView& view, Timing timing);
  SilkJumpActions(RegisterLink& itla, Parameters& parameters, WorkerGroup& workers, SilkJumpView& view)
      : SilkJumpActions(itla, parameters, workers, view, Timing{}) {}
  SilkJumpActions(const SilkJumpActions&) = delete;
  SilkJumpActions& operator=(const SilkJumpActions&) = delete;

  // Calibrates the entry's count of channels and follows it to the end, then downloads.
  CalibrateStart calibrate(std::string_view channelCount);
  void calibratestop();
  void download();
  // false when the entry is not a channel number: nothing sent.
  bool jump(std::string_view channel);

  bool calibrating() const { return calibrationstarted_.load(); }

 private:
  bool ending() const;

  RegisterLink& itla_;
  Parameters& p_;
  WorkerGroup& workers_;
  SilkJumpView& view_;
  Timing timing_;
  // Claimed by the one calibrate worker that runs; a second press is refused.
  std::atomic<bool> calibrationstarted_{false};
};

}  // namespace lorvex::session
