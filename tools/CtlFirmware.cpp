#include "CtlFirmware.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CtlSession.h"
#include "CtlSupport.h"
#include "session/FirmwareUpgrade.h"
#include "state/WorkerGroup.h"

namespace lorvex::ctl {

namespace {

using Clock = std::chrono::steady_clock;
using session::FirmwareDownload;
using session::UpgradeOutcome;

// "42 percent, 1420 words/s, 12 s left" on stderr while the words go out: rewritten in
// place on a terminal, a plain line per update into a file or a pipe.
class ProgressLine {
 public:
  explicit ProgressLine(const FirmwareDownload& download) : download_(download), terminal_(stderrIsTerminal()) {}
  ~ProgressLine() { finish(); }

  void start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
  }

  // The last line, then the line end a terminal's line still needs.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    print();
    if (terminal_) std::fputc('\n', stderr);
  }

 private:
  void run() {
    // A few times a second on a terminal; a log gets one line a second.
    const auto period = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(1000);
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return done_; })) {
      lock.unlock();
      print();
      lock.lock();
    }
  }

  void print() {
    const FirmwareDownload::Progress p = download_.progress();
    const double seconds = p.wordSeconds;
    const long rate = seconds > 0 ? static_cast<long>(static_cast<double>(p.wordsSent) / seconds) : 0;
    std::string line =
        std::to_string(static_cast<int>(100.0 * p.fraction)) + " percent, " + std::to_string(rate) + " words/s";
    if (const std::string left = session::timeLeftText(p.fraction, seconds); !left.empty()) line += ", " + left;
    if (terminal_) std::fprintf(stderr, "\r%-48s", line.c_str());
    else std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

  const FirmwareDownload& download_;
  const bool terminal_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

// The tab's reports as lorvexctl's output: pending lines on stdout, the progress line
// on stderr, the notice kept for the end.
class ReportPrinter final {
 public:
  // The progress line follows the download, which needs this printer first.
  void follow(ProgressLine& progress) { progress_ = &progress; }

  void print(const session::UpgradeReport& r) {
    if (r.status && !r.status->empty()) {
      std::printf("%s\n", r.status->c_str());
      std::fflush(stdout);
    }
    if (r.notice) report_ = *r.notice;
    if (r.startProgress && progress_) progress_->start();
  }

  const std::string& reported() const { return report_; }

 private:
  ProgressLine* progress_ = nullptr;
  std::string report_;
};

// Turns Ctrl-C into StopUpgrade while the download runs. The first stops it; the stop
// itself is short (the abort and the old rate, a few requests), so a second one is
// only answered with a note, not with an exit that would leave the laser's rate changed.
class InterruptWatcher {
 public:
  explicit InterruptWatcher(FirmwareDownload& download) : download_(download) {
    thread_ = std::thread([this] { run(); });
  }
  ~InterruptWatcher() {
    done_ = true;
    thread_.join();
  }

 private:
  void run() {
    int seen = 0;
    bool stopSent = false;
    while (!done_) {
      const int n = interrupts_.count();
      // A Ctrl-C before the download has claimed the link waits for it.
      if (n > 0 && !stopSent && download_.running()) {
        std::fprintf(stderr,
                     "\nlorvexctl: stopping after the word in flight; the laser keeps its old firmware "
                     "(once it checks the new image the download runs to its end)\n");
        download_.StopUpgrade();
        stopSent = true;
        seen = 1;
      }
      if (stopSent && n > seen) {
        std::fprintf(stderr, "\nlorvexctl: already stopping; wait for the link's old rate to come back\n");
        seen = n;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  FirmwareDownload& download_;
  InterruptCount interrupts_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

int firmwareCommand(const FirmwareOptions& o) {
  std::string why;
  const std::optional<session::RayImage> image = session::loadRay(o.file, &why);
  if (!image) {
    std::fprintf(stderr, "lorvexctl: %s\n", why.c_str());
    return kExitUsage;
  }

  CtlSession s;
  if (!s.open(o.port, std::nullopt, o.chassis, false)) return kExitPort;
  if (s.router.SCPIactive()) {
    std::fprintf(stderr, "lorvexctl: %s holds a text (SCPI) device; a firmware download needs a register laser\n",
                 o.port.c_str());
    s.router.ITLADisconnect();
    return kExitPort;
  }
  // The rate the words go at, not the one the laser was found at: that one comes back at the end.
  std::printf("downloading %s (%zu words) to the laser on %s at %d baud (found at %d baud, set back at the end)\n",
              o.file.string().c_str(), image->size() / 2, o.port.c_str(), session::kUpgradeBaud,
              s.router.ITLAGetBaudrate().value_or(0));
  std::fflush(stdout);

  WorkerGroup workers(s.threads);
  ReportPrinter printer;
  FirmwareDownload download(
      s.router, s.router, s.pollingPause, workers, [&printer](const session::UpgradeReport& r) { printer.print(r); },
      FirmwareDownload::Timing{}, session::routerPort(s.router, true));
  ProgressLine line(download);
  printer.follow(line);

  const auto started = Clock::now();
  UpgradeOutcome outcome;
  {
    InterruptWatcher watcher(download);
    outcome = download.StartUpgrade(std::make_shared<session::RayImage>(*image));
  }
  line.finish();
  s.router.ITLADisconnect();

  switch (outcome) {
    case UpgradeOutcome::Done: {
      const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
      std::printf("Firmware download done in %lld s\n%s\n", static_cast<long long>(took), printer.reported().c_str());
      return kExitOk;
    }
    case UpgradeOutcome::Stopped:
      std::printf("%s\n", printer.reported().c_str());
      return kExitDownloadStopped;
    case UpgradeOutcome::NoLink:
      std::printf("%s\n", printer.reported().c_str());
      return kExitPort;
    case UpgradeOutcome::NoImage:
    case UpgradeOutcome::AlreadyRunning:
    case UpgradeOutcome::Failed:
    case UpgradeOutcome::PortLost:
      break;
  }
  std::printf("%s\n", printer.reported().c_str());
  return kExitDownloadFailed;
}

}  // namespace lorvex::ctl
