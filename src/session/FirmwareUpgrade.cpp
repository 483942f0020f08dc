#include "session/FirmwareUpgrade.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

#include "link/ITLAConstants.h"
#include "link/ITLARouting.h"
#include "link/LinkRate.h"
#include "link/RegisterLink.h"
#include "link/Reply.h"
#include "state/Console.h"
#include "state/PollingPause.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// "10" for 10000 ms, "0.25" for 250 ms: the limit as a reader would write it.
std::string seconds(std::chrono::milliseconds ms) {
  std::string text = std::to_string(ms.count() / 1000);
  if (const long long rest = ms.count() % 1000; rest != 0) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", rest);
    text += frac;
    while (text.back() == '0') text.pop_back();
  }
  return text;
}

}  // namespace

LinkPort routerPort(const ITLARouting& router, bool onEverySilence) {
  return {[&router] { return router.activePort(); }, [&router] { return router.PortPresent(); }, onEverySilence};
}

std::string progressText(double progress) {
  const double p = std::clamp(progress, 0.0, 1.0);
  return "Progress: " + std::to_string(static_cast<int>(100.0 * p)) + " percent";
}

std::string timeLeftText(double progress, double secondsSoFar) {
  // Below half a percent or a second the pace says little yet.
  if (progress < 0.005 || progress >= 1.0 || secondsSoFar < 1.0) return {};
  const long left = static_cast<long>(std::ceil(secondsSoFar * (1.0 - progress) / progress));
  if (left < 60) return std::to_string(left) + " s left";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld min %02ld s left", left / 60, left % 60);
  return buf;
}

// One download's run: the steps in order, and the ways it can end.
struct FirmwareDownload::Impl {
  FirmwareDownload& d;
  const RayImage& image;

  int oldRate = 0;
  int oldCode = 0;
  bool stopHonoured = true;               // the operator's Stop counts until the init check is written
  bool sendingWords = false;              // from the first word on, until the last one was taken
  std::optional<std::string> goneport{};  // the link's port, once a request found it gone

  enum class Wait { Done, Stopped };

  bool stopped() const {
    return (stopHonoured && d.stopRequested_.load(std::memory_order_relaxed)) || d.workers_.stopped();
  }

  // Waits `duration`, ending at once on Stop (which wakes the registry) and on the
  // console's or the workers' stop.
  Wait pause(std::chrono::milliseconds duration) {
    d.workers_.waitFor(duration, [this] { return stopped(); });
    return stopped() ? Wait::Stopped : Wait::Done;
  }

  // A request; no value means the link is gone (closed, a text link now, or its port went).
  std::optional<int> request(int reg, int data, int rw) {
    const Reply r = d.itla_.ITLA(reg, data, rw);
    if (!r.isNumber()) return std::nullopt;
    // Without an answer the port is looked at: a port that went would otherwise pass for
    // a busy laser until the CP limit, and then for a silent one.
    if (d.port_.onEverySilence && (r == kNoAnswer || r == kTransportError) && portWent()) return std::nullopt;
    return static_cast<int>(r.number());
  }

  bool portWent() {
    if (!goneport && d.port_.name && d.port_.present) {
      if (auto name = d.port_.name(); name && !d.port_.present()) goneport = std::move(name);
    }
    return goneport.has_value();
  }
  int status() const { return d.itla_.ITLALastError(); }

  // Given back at every end below, and by the destructor on any other way out.
  PollingPause::Hold pauseHold{};

  // The buttons back and the status line's notice, once the download has ended.
  void ended(std::string notice, std::optional<std::string> status = std::nullopt) {
    UpgradeReport last;
    last.running = false;
    last.status = std::move(status);
    last.notice = std::move(notice);
    d.report_(std::move(last));
  }

  // Whatever step failed, a port that went is the cause to name.
  UpgradeOutcome failed(const std::string& reason) {
    const bool gone = portWent();
    pauseHold.release();
    ended((gone ? portLostReason() : reason) + kUpgradeTerminated + "\n" + kUnknownState);
    return gone ? UpgradeOutcome::PortLost : UpgradeOutcome::Failed;
  }

  std::string portLostReason() const {
    const std::string lost = "Lost the port " + goneport.value_or("");
    if (!sendingWords) return lost + " during the download;";
    return lost + " at word " + std::to_string(d.wordsSent_.load()) + " of " + std::to_string(d.words_.load()) + ";";
  }

  // Our own time limits: the laser may still listen, so try to leave it and the link as
  // they were; a laser that does not take the abort is left alone (it may be mid-write).
  UpgradeOutcome failedAfterLimit(const std::string& reason) {
    if (!portWent()) {
      const auto abort = request(REG_Dlconfig, kDlAbort, 1);
      if (abort && status() == ITLA_NOERROR) restoreRate();
    }
    return failed(reason);
  }

  // Waits while the laser answers CP for the word in flight (NOP reads at the CP pace, up
  // to cpLimit), so that a write after it is heard. Not ended by Stop: it is how Stop
  // lets the word in flight finish. On the console's stop there is no time to wait: the
  // write is tried at once.
  bool settle() {
    const Timing& t = d.timing_;
    const auto poll = std::min(t.cpPoll, std::chrono::milliseconds(10));
    const auto until = Clock::now() + t.cpLimit;
    while (status() == ITLA_CPERROR && !d.workers_.stopped()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(poll);
      if (!request(REG_Nop, 0, 0)) return false;
    }
    return true;
  }

  // A write after the laser has settled; one answered CP (the laser still busy) is sent
  // again. True when the laser took it with status 0.
  bool writeHeard(int reg, int data) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!settle() || !request(reg, data, 1)) return false;
      if (status() != ITLA_CPERROR) return status() == ITLA_NOERROR;
    }
    return false;
  }

  // The link follows only a laser that took the old code: otherwise both stay at 115200
  // and can still talk.
  void restoreRate() {
    if (writeHeard(REG_Iocap, oldCode)) d.rate_.ITLAChangeBaudrate(oldRate);
  }

  UpgradeOutcome stop() {
    writeHeard(REG_Dlconfig, kDlAbort);
    restoreRate();
    pauseHold.release();
    ended(kUpgradeStopped);
    return UpgradeOutcome::Stopped;
  }

  // The link closed under the download (or its port went: failed() says so).
  UpgradeOutcome lost() { return failed(kUpgradeConnectionLost); }

  UpgradeOutcome run();
  enum class Words { Done, Stopped, Lost, Limit };
  Words sendWords(std::size_t& stuckWord);
};

FirmwareDownload::FirmwareDownload(RegisterLink& itla, LinkRate& rate, PollingPause& pause, WorkerGroup& workers,
                                   ReportSink<UpgradeReport> report, Timing timing, LinkPort port)
    : itla_(itla),
      rate_(rate),
      pause_(pause),
      workers_(workers),
      report_(std::move(report)),
      timing_(timing),
      port_(std::move(port)) {}

UpgradeOutcome FirmwareDownload::StartUpgrade(std::shared_ptr<const RayImage> image) {
  bool claimed = false;
  {
    // Claimed under the lock that Stop takes, so a Stop never lands on the next download.
    std::lock_guard lock(claimMutex_);
    if (!running_) running_ = claimed = true;
  }
  if (!claimed) {
    UpgradeReport refused;
    refused.notice = kUpgradeAlreadyRunning;
    report_(std::move(refused));
    return UpgradeOutcome::AlreadyRunning;
  }
  struct Release {
    FirmwareDownload& d;
    ~Release() {
      std::lock_guard lock(d.claimMutex_);
      d.stopRequested_ = false;
      d.running_ = false;
    }
  } release{*this};

  UpgradeReport started;
  started.running = true;
  started.status = "";
  report_(std::move(started));
  startNs_ = nowNs();
  wordsStartNs_ = 0;
  wordsEndNs_ = 0;
  wordsSent_ = 0;
  words_ = 0;

  if (!image || image->empty()) {
    UpgradeReport nothing;
    nothing.fileLine = "Ray File Selected: Data was not downloaded";
    nothing.running = false;
    nothing.status = "";
    report_(std::move(nothing));
    return UpgradeOutcome::NoImage;
  }
  if (!rate_.ITLAGetBaudrate()) {
    UpgradeReport noLink;
    noLink.running = false;
    noLink.notice = kUpgradeNoLink;
    report_(std::move(noLink));
    return UpgradeOutcome::NoLink;
  }
  Impl impl{*this, *image};
  return impl.run();
}

UpgradeOutcome FirmwareDownload::Impl::run() {
  const auto started = Clock::now();
  const Timing& t = d.timing_;

  pauseHold = d.pause_.hold();
  const auto baud = d.rate_.ITLAGetBaudrate();
  if (!baud) return lost();
  oldRate = *baud;

  const auto iocap = request(REG_Iocap, 0, 0);
  if (!iocap) return lost();
  oldCode = *iocap & 0xF0;
  const auto fastest = request(REG_Iocap, 0, 0);
  if (!fastest) return lost();
  // The laser answers this write at the old rate and talks at its fastest from then on,
  // so the link follows at once: no stop is looked at between the two.
  if (!request(REG_Iocap, (*fastest & 0x0F) << 4, 1)) return lost();
  d.rate_.ITLAChangeBaudrate(kUpgradeBaud);

  // Pending wait.
  int count = 0;
  while (count < t.pendingTries) {
    if (stopped()) return stop();
    const auto nop = request(REG_Nop, 0, 0);
    if (!nop) return lost();
    if ((*nop & 0xFF00) == 0) break;
    UpgradeReport pending;
    pending.status = "Device pending; waiting max 30 seconds; " + std::to_string(count) + " seconds passed";
    d.report_(std::move(pending));
    if (pause(t.pendingStep) == Wait::Stopped) return stop();
    ++count;
  }
  if (count >= t.pendingTries) return failed("Unit remains pending;");

  if (stopped()) return stop();
  if (!request(REG_Dlconfig, kDlAbort, 1)) return lost();
  if (status() != ITLA_NOERROR) return failed("Abort response not correct;");
  if (stopped()) return stop();
  if (!request(REG_Dlconfig, kDlInitWrite, 1)) return lost();
  if (status() != ITLA_NOERROR) return failed("Init_Write error message;");

  d.words_ = (image.size() + 1) / 2;
  d.wordsSent_ = 0;
  UpgradeReport words;
  words.startProgress = true;
  d.report_(std::move(words));
  std::size_t stuckWord = 0;
  switch (sendWords(stuckWord)) {
    case Words::Done:
      break;
    case Words::Stopped:
      return stop();
    case Words::Lost:
      return lost();
    case Words::Limit:
      return failedAfterLimit("Laser did not take word " + std::to_string(stuckWord) + " within " + seconds(t.cpLimit) +
                              " seconds;");
  }

  if (stopped()) return stop();
  if (!request(REG_Dlconfig, kDlDone, 1)) return lost();
  if (status() != ITLA_NOERROR) return failed("DLConfig Done error message;");

  if (stopped()) return stop();
  if (!request(REG_Dlconfig, kDlInitCheck, 1)) return lost();
  // From here the laser checks the new image; the operator's Stop no longer ends the
  // download (the console's stop still ends the wait: the new image only runs after 800).
  stopHonoured = false;
  const int checkStatus = status();
  if (checkStatus == ITLA_CPERROR) {
    const auto until = Clock::now() + t.checkLimit;
    for (;;) {
      const auto nop = request(REG_Nop, 0, 0);
      if (!nop) return lost();
      if ((*nop & 0xFF00) == 0) break;
      if (Clock::now() >= until)
        return failedAfterLimit("Init check still pending after " + seconds(t.checkLimit) + " seconds;");
      if (pause(t.checkPoll) == Wait::Stopped) return stop();
    }
  } else if (checkStatus != ITLA_NOERROR) {
    return failed("DLConfig Init Check error message;");
  }

  const auto dlstatus = request(REG_Dlstatus, 0, 0);
  if (!dlstatus) return lost();
  if ((*dlstatus & 1) == 0) return failed("DLStatus error message;");

  if (!request(REG_Dlconfig, kDlRun, 1)) return lost();
  pause(t.runWait);
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
  consoleLine("Seconds elapsed " + std::to_string(elapsed));
  restoreRate();
  pauseHold.release();

  ended(kUpgradeDone, "");
  return UpgradeOutcome::Done;
}

// The hot loop: one exchange per word, no pause unless the laser answers CP, nothing
// allocated; progress is published as a plain counter.
FirmwareDownload::Impl::Words FirmwareDownload::Impl::sendWords(std::size_t& stuckWord) {
  const Timing& t = d.timing_;
  const std::uint8_t* bytes = image.data();
  const std::size_t size = image.size();
  const std::size_t words = (size + 1) / 2;
  d.wordsStartNs_ = nowNs();
  sendingWords = true;
  for (std::size_t k = 0; k < words; ++k) {
    if (stopped()) return Words::Stopped;
    const std::size_t i = 2 * k;
    const int b0 = bytes[i];
    const int b1 = i + 1 < size ? bytes[i + 1] : 0;
    if (!request(REG_Ear, b0 << 8 | b1, 1)) return Words::Lost;
    int st = status();
    if (st == ITLA_CPERROR) {
      // The limit is looked at after each read, so a late wake still asks the laser once more.
      const auto until = Clock::now() + t.cpLimit;
      do {
        if (pause(t.cpPoll) == Wait::Stopped) return Words::Stopped;
        if (!request(REG_Nop, 0, 0)) return Words::Lost;
        st = status();
        if (st == ITLA_CPERROR && Clock::now() >= until) {
          stuckWord = k;
          return Words::Limit;
        }
      } while (st == ITLA_CPERROR);
    }
    if (st != ITLA_NOERROR)
      consoleLine("Write failed " + std::to_string(i) + " " + std::to_string(b0) + " " + std::to_string(b1) + " " +
                  std::to_string(st));
    d.wordsSent_.store(k + 1, std::memory_order_relaxed);
  }
  d.wordsEndNs_ = nowNs();
  sendingWords = false;
  return Words::Done;
}

void FirmwareDownload::StopUpgrade() {
  {
    std::lock_guard lock(claimMutex_);
    if (!running_) return;
    stopRequested_ = true;
  }
  // The download's waits look at the request on every wake of the registry.
  workers_.registry().wakeAll();
}

FirmwareDownload::Progress FirmwareDownload::progress() const {
  Progress p;
  p.words = words_.load();
  p.wordsSent = wordsSent_.load(std::memory_order_relaxed);
  p.fraction = p.words ? static_cast<double>(p.wordsSent) / static_cast<double>(p.words) : 0.0;
  const std::int64_t start = startNs_.load();
  const std::int64_t now = nowNs();
  p.seconds = start ? static_cast<double>(now - start) / 1e9 : 0.0;
  if (const std::int64_t first = wordsStartNs_.load(); first) {
    const std::int64_t last = wordsEndNs_.load();
    p.wordSeconds = static_cast<double>((last ? last : now) - first) / 1e9;
  }
  return p;
}

}  // namespace lorvex::session
