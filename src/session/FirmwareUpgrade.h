#pragma once
// Firmware download without a window (RayFile.h loads the .ray image): the download
// (raise the link to 115200 baud, wait while the laser is pending, DLConfig abort and
// init write, the image word by word into EAR, done, init check, DLStatus, run, and
// the old rate back). The FW Upgrade tab and `lorvexctl firmware` both run this.
//
// Beyond the plain sequence: one download at a time (a second is refused), the two
// waits on the laser (CP after a word, pending flags after the init check) have time
// limits, and Stop really stops: after the word in flight it writes abort (2) to
// DLConfig, puts back the old rate code in IOCap and the link's old rate, and the
// laser keeps its old firmware. A port that goes mid-download is named as such, and a
// good end says that the laser runs the new image.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/RayFile.h"
#include "session/ReportSink.h"

namespace lorvex {
class ITLARouting;
class LinkRate;
class PollingPause;
class RegisterLink;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session {

// The rate the laser talks at once IOCap is set to its fastest code.
inline constexpr int kUpgradeBaud = 115200;

// DLConfig (0x14) values, in the order the download writes them.
inline constexpr int kDlAbort = 2;
inline constexpr int kDlInitWrite = 0x3001;
inline constexpr int kDlDone = 4;
inline constexpr int kDlInitCheck = 0x10;
inline constexpr int kDlRun = 0x0320;

inline constexpr char kUpgradeTerminated[] = " Upgrade process terminated.";
inline constexpr char kUnknownState[] = "Device in unknown state.";
inline constexpr char kUpgradeStopped[] = "Upgrade stopped by the operator; the laser keeps its old firmware.";
inline constexpr char kUpgradeAlreadyRunning[] = "A download is already running; wait for it to end or press Stop.";
inline constexpr char kUpgradeNoLink[] = "No laser connected; nothing was sent.";
// Reasons of the failures the time limits and a vanished link add (reported like the others).
inline constexpr char kUpgradeConnectionLost[] = "Connection lost during the download;";
// The last line of a download that ended well, after "Progress: 100 percent".
inline constexpr char kUpgradeDone[] = "Upgrade complete: the laser runs the new image.";

// The port under the link, as the download asks after it: a port that went is named,
// not taken for a busy or silent laser.
struct LinkPort {
  std::function<std::optional<std::string>()> name;  // none: no port known, nothing asked
  std::function<bool()> present;
  // Asked on every request without an answer, so that the download ends at once
  // (lorvexctl). Otherwise only once the link has closed under the download or a time
  // limit ran out: in the window the watchdog ends the connection first, and says that
  // a download was cut short.
  bool onEverySilence = true;
};
// The router's port: the one of its last opening.
LinkPort routerPort(const ITLARouting& router, bool onEverySilence);

// "Progress: N percent", N the whole part of 100 x `progress`.
std::string progressText(double progress);
// What remains at the pace so far, e.g. "1 min 05 s left" or "12 s left"; empty while
// too little is sent to tell, and once all is sent.
std::string timeLeftText(double progress, double secondsSoFar);

// The changes of one step of a download, applied in this order; no value (or false)
// leaves a widget as it was.
struct UpgradeReport {
  // The file line, e.g. "Ray File Selected: Data was not downloaded".
  std::optional<std::string> fileLine;
  // true: Stop shown, Upgrade and Select ray file hidden; false: the reverse.
  std::optional<bool> running;
  // The status line's text; the line stays hidden unless a notice made it visible.
  std::optional<std::string> status;
  // A failure, a stop, a refusal or a good end (kUpgradeDone): the status line gets
  // it and is visible from now on. A failure's text is the reason +
  // kUpgradeTerminated + "\n" + kUnknownState.
  std::optional<std::string> notice;
  // The words start going out: follow progress() from now until the download ends.
  bool startProgress = false;
};

enum class UpgradeOutcome {
  Done,            // the laser runs the new image; link and IOCap back at the old rate
  NoImage,         // nothing loaded: nothing sent
  NoLink,          // no link open: nothing sent
  Failed,          // ended through the failure report
  PortLost,        // the same, because the link's port went (its name is in the report)
  Stopped,         // Stop: aborted, old rate back, old firmware kept
  AlreadyRunning,  // another download runs: nothing sent
};

class FirmwareDownload {
 public:
  struct Timing {
    int pendingTries = 30;  // NOP reads while pending, one per pendingStep
    std::chrono::milliseconds pendingStep{1000};
    std::chrono::milliseconds cpPoll{10};         // NOP reads while a word is answered CP
    std::chrono::milliseconds cpLimit{10000};     // a word not taken within this ends the download
    std::chrono::milliseconds checkPoll{500};     // NOP reads while the init check runs
    std::chrono::milliseconds checkLimit{60000};  // an init check still pending then ends it
    std::chrono::milliseconds runWait{500};       // after the run command
  };

  // Requests go through `itla`; `rate` is the same link's rate. Waits end early on
  // Stop and on the console's stop (through `workers`), which ends the download as Stop
  // does, also during the init check (the new image only runs after the run command).
  // Each step's changes go to `report`, from the download's thread, in order.
  // Console lines ("Write failed", "Seconds elapsed") go to consoleLine.
  // The download holds `pause` (DoNotTest) from its first request to its end.
  // `port`, when given, is asked after the link's port on a request without an answer.
  FirmwareDownload(RegisterLink& itla, LinkRate& rate, PollingPause& pause, WorkerGroup& workers,
                   ReportSink<UpgradeReport> report, Timing timing, LinkPort port = {});
  FirmwareDownload(const FirmwareDownload&) = delete;
  FirmwareDownload& operator=(const FirmwareDownload&) = delete;

  // The whole download on the caller's thread (the tab starts a worker per press).
  // `image` is the loaded file, none when nothing is loaded.
  UpgradeOutcome StartUpgrade(std::shared_ptr<const RayImage> image);
  // Any thread: the running download stops after the word in flight. It is honoured
  // until the init check is written; after that the download runs to its end.
  void StopUpgrade();

  bool running() const { return running_.load(); }

  struct Progress {
    std::size_t wordsSent = 0;
    std::size_t words = 0;
    double fraction = 0;  // `progress`: 0.0 to 1.0
    double seconds = 0;   // since the download started
    // Since the first word went out, until the last one was taken (the words' pace).
    double wordSeconds = 0;
  };
  // Any thread.
  Progress progress() const;

 private:
  struct Impl;

  RegisterLink& itla_;
  LinkRate& rate_;
  PollingPause& pause_;
  WorkerGroup& workers_;
  ReportSink<UpgradeReport> report_;
  Timing timing_;
  LinkPort port_;

  std::atomic<bool> running_{false};  // claimed by the one download that runs
  // Set under claimMutex_, so a Stop never lands on the next download; its wake of the
  // registry ends a wait at once.
  std::atomic<bool> stopRequested_{false};
  std::mutex claimMutex_;
  std::atomic<std::size_t> wordsSent_{0};
  std::atomic<std::size_t> words_{0};
  std::atomic<std::int64_t> startNs_{0};  // steady clock at the start, ns
  std::atomic<std::int64_t> wordsStartNs_{0};
  std::atomic<std::int64_t> wordsEndNs_{0};
};

}  // namespace lorvex::session
