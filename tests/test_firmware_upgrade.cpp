// The firmware download without a window: the exact request sequence, every way it
// fails (and where the link's rate and the pause flag end), Stop and the console's stop
// from another thread, one download at a time, loading .ray files, and the whole valid
// path against a simulated laser.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "RayImage.h"
#include "ScriptedLink.h"
#include "SimLaserLink.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/ITLAConstants.h"
#include "link/LinkRate.h"
#include "session/FirmwareUpgrade.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

namespace {

using namespace std::chrono_literals;
using lorvex::Parameters;
using lorvex::Reply;
using lorvex::testing::ScriptedLink;
using lorvex::testing::waitUntil;
namespace keys = lorvex::keys;
namespace session = lorvex::session;
using session::FirmwareDownload;
using session::RayImage;
using session::UpgradeOutcome;
using Answer = ScriptedLink::Answer;

// Drives the firmware download with its collaborators replaced by recorders: a scripted or
// simulated laser, a fake link rate and a view that logs calls. A download raises the link to
// 115200, waits for pending flags, sends abort and init write, then the image word by word, then
// done, init check and run, and finally restores the old rate. Tests compare the request log, rate
// changes, view calls and pause flag afterwards. StartUpgrade blocks until its outcome is known,
// so tests that act in the middle run it on a second thread.
constexpr int kNop = lorvex::REG_Nop, kIocap = lorvex::REG_Iocap, kEar = lorvex::REG_Ear;
constexpr int kDl = lorvex::REG_Dlconfig, kDlStatus = lorvex::REG_Dlstatus;
constexpr int kOk = lorvex::ITLA_NOERROR, kXE = lorvex::ITLA_EXERROR, kCP = lorvex::ITLA_CPERROR;

// The ending is shared by all failures, so the cases below list only the reason that differs.
std::string failure(const std::string& reason) {
  return reason + " Upgrade process terminated.\nDevice in unknown state.";
}

// The link's rate as the router keeps it; every change recorded.
class FakeRate : public lorvex::LinkRate {
 public:
  explicit FakeRate(std::optional<int> rate) : rate_(rate) {}
  std::optional<int> ITLAGetBaudrate() const override {
    // Tests with a download on a second thread share this object with it, hence the lock in every
    // method.
    std::lock_guard lock(mutex_);
    return rate_;
  }
  bool ITLAChangeBaudrate(int newrate) override {
    std::lock_guard lock(mutex_);
    // Without a rate there is no link: the change is refused and not recorded, so changes() lists
    // only what took effect.
    if (!rate_) return false;
    rate_ = newrate;
    changes_.push_back(newrate);
    return true;
  }
  std::vector<int> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<int> rate_;
  std::vector<int> changes_;
};

// What the download showed, in order (a report's changes in the order they apply), as
// "running 1", "status TEXT", "report TEXT", "file TEXT", "progress".
class RecordingView {
 public:
  void record(const session::UpgradeReport& r) {
    if (r.fileLine) add("file " + *r.fileLine);
    if (r.running) add(std::string("running ") + (*r.running ? "1" : "0"));
    if (r.status) add("status " + *r.status);
    if (r.notice) add("report " + *r.notice);
    if (r.startProgress) add("progress");
  }
  session::ReportSink<session::UpgradeReport> sink() {
    return [this](const session::UpgradeReport& r) { record(r); };
  }

  std::vector<std::string> calls() const {
    // Returns a copy made under the lock, so a test can look through the calls while a running
    // download adds more.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> last(std::size_t n) const {
    const auto all = calls();
    // The count is clamped to what exists. Asking for 3 of 2 calls gives both, where a plain
    // subtraction would step before the beginning.
    return {all.end() - static_cast<long>(std::min(n, all.size())), all.end()};
  }

 private:
  void add(std::string s) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(s));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Waits of a few milliseconds, so that the limits are reached without real seconds.
FirmwareDownload::Timing quick() {
  // The limits show up in the failure texts: 50 ms becomes "within 0.05 seconds". Changing cpLimit
  // or checkLimit here means changing those expected texts too.
  FirmwareDownload::Timing t;
  t.pendingTries = 3;
  t.pendingStep = 1ms;
  t.cpPoll = 1ms;
  t.cpLimit = 50ms;
  t.checkPoll = 1ms;
  t.checkLimit = 50ms;
  t.runWait = 1ms;
  return t;
}

// A laser at 19200 baud (IOCap code 1, fastest code 4) that takes every step.
struct Bench {
  static constexpr int kOldRate = 19200;
  // The current rate code sits in the high four bits and the fastest in the low four. 0x14
  // therefore leads to two writes: 4 moved up gives 0x40 for the fast rate, and the old code 1
  // gives 0x10 to go back.
  static constexpr int kIocapValue = 0x14;

  ScriptedLink link{ScriptedLink::Unknown::Refused};
  FakeRate rate{kOldRate};
  Parameters p;
  lorvex::PollingPause pause{p};
  lorvex::ThreadRegistry threads;
  // Holds a reference to `threads`, so it has to be declared after it.
  lorvex::WorkerGroup workers{threads};
  RecordingView view;
  // Declared last so that it is destroyed first, as it works with references to the members above.
  // It is built in the constructor body, after the link has its answers and the pause flag its
  // start value.
  std::unique_ptr<FirmwareDownload> download;

  explicit Bench(FirmwareDownload::Timing timing = quick()) {
    link.set(kIocap, kIocapValue);
    link.set(kNop, 0);
    link.set(kDlStatus, 1);
    p.Add_Parameter(keys::DoNotTest, false);
    download = std::make_unique<FirmwareDownload>(link, rate, pause, workers, view.sink(), timing);
  }
  UpgradeOutcome run(const RayImage& image) { return download->StartUpgrade(std::make_shared<RayImage>(image)); }
  bool doNotTest() const { return p.Get_Parameter(keys::DoNotTest).isTrue(); }
  long earWrites() const {
    return std::count_if(link.log.begin(), link.log.end(), [](const auto& r) { return r.reg == kEar && r.rw; });
  }
  bool wrote(int reg, int data) const {
    return std::any_of(link.log.begin(), link.log.end(),
                       [&](const auto& r) { return r.reg == reg && r.data == data && r.rw; });
  }
};

using Req = std::tuple<int, int, int>;
// Reads the log without a lock, so call it only after run has returned.
std::vector<Req> requests(const ScriptedLink& link) {
  std::vector<Req> out;
  for (const auto& r : link.log) out.emplace_back(r.reg, r.data, r.rw);
  return out;
}

RayImage image(std::size_t bytes) {
  RayImage img(bytes);
  // The bytes run 01 08 0F 16 1D 24, so the words are 0x0108, 0x0F16 and 0x1D24. Some tests below
  // name these values, and changing the formula breaks them.
  for (std::size_t i = 0; i < bytes; ++i) img[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return img;
}

// ---------------------------------------------------------------- the valid path

TEST(FirmwareDownload, SendsTheWholeSequenceAndBringsTheOldRateBack) {
  Bench b;
  // Five bytes as the loader pads them: the last word is byte 4 and a zero byte.
  const RayImage img{0x01, 0x02, 0x03, 0x04, 0x05, 0x00};
  bool pausedDuringWords = false;
  b.link.duringRequest = [&] {
    if (b.link.log.back().reg == kEar) pausedDuringWords = b.doNotTest();
  };

  EXPECT_EQ(b.run(img), UpgradeOutcome::Done);

  const std::vector<Req> expected = {
      {kIocap, 0, 0},    {kIocap, 0, 0},    {kIocap, 0x40, 1},  // the fastest code moved up
      {kNop, 0, 0},      {kDl, 2, 1},       {kDl, 0x3001, 1},   //
      {kEar, 0x0102, 1}, {kEar, 0x0304, 1}, {kEar, 0x0500, 1},  //
      {kDl, 4, 1},       {kDl, 16, 1},      {kDlStatus, 0, 0},  //
      {kDl, 800, 1},     {kIocap, 0x10, 1},                     // the old code back
  };
  EXPECT_EQ(requests(b.link), expected);
  EXPECT_EQ(b.rate.changes(), (std::vector<int>{115200, Bench::kOldRate}));
  EXPECT_TRUE(pausedDuringWords);
  EXPECT_FALSE(b.doNotTest());
  // The progress ends at 100 percent; the last line says what became of the laser.
  EXPECT_EQ(b.view.calls(), (std::vector<std::string>{"running 1", "status ", "progress", "running 0", "status ",
                                                      "report Upgrade complete: the laser runs the new image."}));
  const auto p = b.download->progress();
  EXPECT_EQ(p.wordsSent, 3u);
  EXPECT_EQ(p.words, 3u);
  EXPECT_DOUBLE_EQ(p.fraction, 1.0);
  EXPECT_FALSE(b.download->running());
}

TEST(FirmwareDownload, WaitsOutCpAndPendingFlagsAndReportsFailedWords) {
  Bench b;
  // Pending twice before the download, the second word busy twice, the third refused,
  // the init check pending twice.
  int nops = 0, earWrites = 0;
  // The count of NOP reads places each answer: 1 and 2 pending, 3 clear, 4 and 5 busy after the
  // second word, 6 free, 7 and 8 pending during the init check, 9 clear. An extra or missing poll
  // shifts the later answers to the wrong step.
  b.link.onRead = [&](int reg, int) -> Answer {
    if (reg == kNop) {
      ++nops;
      if (nops <= 2) return {Reply::number(0x0100), kOk};               // pending wait
      if (nops == 4 || nops == 5) return {Reply::number(0), kCP};       // word 1 still busy
      if (nops == 7 || nops == 8) return {Reply::number(0x0100), kOk};  // init check runs
      return {Reply::number(0), kOk};
    }
    if (reg == kDlStatus) return {Reply::number(1), kOk};
    return {Reply::number(Bench::kIocapValue), kOk};
  };
  b.link.onWrite = [&](int reg, int data) -> Answer {
    if (reg == kEar) {
      ++earWrites;
      // CP means the laser has taken the word but is still busy, so the download must poll and go
      // on. XE on the third word is a refusal, which is printed and skipped.
      if (earWrites == 2) return {Reply::number(data), kCP};
      if (earWrites == 3) return {Reply::number(data), kXE};
    }
    // The CP answer is what makes the download poll for the end of the init check, which uses up
    // NOP reads 7 to 9.
    if (reg == kDl && data == 16) return {Reply::number(data), kCP};
    return {Reply::number(data), kOk};
  };

  // Refused words are printed to standard output and do not go through the view, so the test has
  // to capture it.
  testing::internal::CaptureStdout();
  const UpgradeOutcome outcome = b.run(image(8));
  const std::string console = testing::internal::GetCapturedStdout();

  // A refused word does not end the download by itself. The status read after the init check
  // decides, and here it says the image is valid.
  EXPECT_EQ(outcome, UpgradeOutcome::Done);
  EXPECT_EQ(b.earWrites(), 4);  // each word once: a CP word is not sent again
  // The third word: byte offset 4, its bytes, status XE.
  EXPECT_NE(console.find("Write failed 4 29 36 1\n"), std::string::npos) << console;
  EXPECT_EQ(console.find("Write failed 2 "), std::string::npos) << "the busy word was taken";
  EXPECT_NE(console.find("Seconds elapsed "), std::string::npos);
  const auto calls = b.view.calls();
  // The seconds shown count tries, not the clock: the step is 1 ms here, yet the second try says
  // 1.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"running 1", "status ",
                                      "status Device pending; waiting max 30 seconds; 0 seconds passed",
                                      "status Device pending; waiting max 30 seconds; 1 seconds passed"}));
  EXPECT_EQ(b.rate.changes(), (std::vector<int>{115200, Bench::kOldRate}));
  EXPECT_FALSE(b.doNotTest());
}

// ---------------------------------------------------------------- failures

TEST(FirmwareDownload, EachFailureEndsWithItsTextAndLeavesTheLinkAsTheCaseSays) {
  // Raised means the link stays at 115200 because the laser's rate is unknown or it reported the
  // failure itself. Restored means the laser took a closing abort and was told its old rate.
  enum class RateEnds { Raised, Restored };
  struct Case {
    const char* name;
    std::function<void(ScriptedLink&)> script;
    std::string reason;
    RateEnds rate;
    bool wordsSent;  // did the words go out before the failure
  } cases[] = {
      {"abort refused",
       [](ScriptedLink& l) {
         // Refuses just one command and accepts the rest, so the failure can come only from that
         // step. The next scripts follow the same pattern with another command code.
         l.onWrite = [](int r, int d) -> Answer { return {Reply::number(d), r == kDl && d == 2 ? kXE : kOk}; };
       },
       "Abort response not correct;", RateEnds::Raised, false},
      {"init write refused",
       [](ScriptedLink& l) {
         l.onWrite = [](int r, int d) -> Answer { return {Reply::number(d), r == kDl && d == 0x3001 ? kXE : kOk}; };
       },
       "Init_Write error message;", RateEnds::Raised, false},
      {"done refused",
       [](ScriptedLink& l) {
         l.onWrite = [](int r, int d) -> Answer { return {Reply::number(d), r == kDl && d == 4 ? kXE : kOk}; };
       },
       "DLConfig Done error message;", RateEnds::Raised, true},
      {"init check refused",
       [](ScriptedLink& l) {
         l.onWrite = [](int r, int d) -> Answer { return {Reply::number(d), r == kDl && d == 16 ? kXE : kOk}; };
       },
       "DLConfig Init Check error message;", RateEnds::Raised, true},
      {"image found invalid", [](ScriptedLink& l) { l.set(kDlStatus, 0xFFFE); }, "DLStatus error message;",
       RateEnds::Raised, true},
      {"pending for every try", [](ScriptedLink& l) { l.set(kNop, 0x8000); }, "Unit remains pending;", RateEnds::Raised,
       false},
      // Our own limits: the laser still answers the abort, so the old rate comes back.
      {"a word answered CP for ever",
       [](ScriptedLink& l) {
         // 0x0F16 is the second word of the test image, and the reported number 1 counts from
         // zero. The other words are accepted.
         l.onWrite = [](int r, int d) -> Answer { return {Reply::number(d), r == kEar && d == 0x0F16 ? kCP : kOk}; };
         // The value is 0 and only the status is CP, so the wait for pending flags before the
         // download still passes, while the wait after the busy word never ends.
         l.set(kNop, 0, kCP);
       },
       "Laser did not take word 1 within 0.05 seconds;", RateEnds::Restored, true},
      {"init check pending for ever",
       [](ScriptedLink& l) {
         int nops = 0;
         // The counter is captured by value and kept in the hook, because the local one is gone
         // once the script returns. The first read is clear to let the download start, and the
         // later ones stay pending.
         l.onRead = [nops](int r, int) mutable -> Answer {
           if (r == kNop) return {Reply::number(++nops > 1 ? 0x0100 : 0), kOk};
           return {Reply::number(r == kDlStatus ? 1 : Bench::kIocapValue), kOk};
         };
         l.onWrite = [](int r, int d) -> Answer { return {Reply::number(d), r == kDl && d == 16 ? kCP : kOk}; };
       },
       "Init check still pending after 0.05 seconds;", RateEnds::Restored, true},
      // A silent laser (a missing reply leaves CP) does not take the abort either: its
      // rate is unknown, so the link stays where it is.
      {"falls silent mid-download",
       [](ScriptedLink& l) {
         int ears = 0;
         l.onWrite = [ears](int r, int d) mutable -> Answer {
           if (r == kEar) ++ears;
           // From the second word on no write is answered, and that includes the closing abort.
           // The opening abort came before any word and was still accepted.
           if (ears >= 2) return {Reply::number(lorvex::kNoAnswer), kCP};
           return {Reply::number(d), kOk};
         };
         l.set(kNop, lorvex::kNoAnswer, kCP);
       },
       "Laser did not take word 1 within 0.05 seconds;", RateEnds::Raised, true},
      {"link closed mid-download",
       [](ScriptedLink& l) {
         int ears = 0;
         l.onWrite = [ears](int r, int d) mutable -> Answer {
           // An empty reply stands for a closed link, unlike the no-answer number above. It fails
           // at once with its own text and does not wait for the CP limit.
           if (r == kEar && ++ears == 2) return {Reply::none(), kOk};
           return {Reply::number(d), kOk};
         };
       },
       "Connection lost during the download;", RateEnds::Raised, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench per case, since the hooks, the request log and the rate history must not carry
    // over.
    Bench b;
    c.script(b.link);
    testing::internal::CaptureStdout();
    const UpgradeOutcome outcome = b.run(image(6));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(outcome, UpgradeOutcome::Failed);
    // The buttons come back before the report is shown, so the order of these two calls is checked
    // along with the text.
    EXPECT_EQ(b.view.last(2), (std::vector<std::string>{"running 0", "report " + failure(c.reason)}));
    EXPECT_FALSE(b.doNotTest());
    EXPECT_EQ(b.earWrites() > 0, c.wordsSent);
    EXPECT_FALSE(b.wrote(kDl, 800)) << "the new image must not run";
    if (c.rate == RateEnds::Raised) {
      // A single entry shows that the link was raised and never moved again, and the missing 0x10
      // write shows that the laser was not told otherwise.
      EXPECT_EQ(b.rate.changes(), std::vector<int>{115200});
      EXPECT_FALSE(b.wrote(kIocap, 0x10));
    } else {
      EXPECT_EQ(b.rate.changes(), (std::vector<int>{115200, Bench::kOldRate}));
      // Abort first; the old code only once the laser took it.
      const auto log = requests(b.link);
      // Searched from the back because the opening sequence contains the same abort. A smaller
      // distance from the end means later, so the old rate code must have the smaller one.
      const auto abort = std::find(log.rbegin(), log.rend(), Req{kDl, 2, 1});
      const auto code = std::find(log.rbegin(), log.rend(), Req{kIocap, 0x10, 1});
      ASSERT_NE(code, log.rend());
      EXPECT_LT(code - log.rbegin(), abort - log.rbegin());
    }
  }
}

// The port under the link goes when the laser is sent the write `goesAt` (an EAR word
// or a DLConfig step): from then on nothing is answered, and after `closedAfter`
// unanswered requests the link is closed (as the window's watchdog closes it; 0: never).
struct VanishingPort {
  std::atomic<bool> present{true};
  int silent = 0;

  session::LinkPort port(bool onEverySilence) {
    return {[] { return std::optional<std::string>("/dev/ttyUSB7"); }, [this] { return present.load(); },
            onEverySilence};
  }
  void script(ScriptedLink& link, std::pair<int, int> goesAt, int closedAfter) {
    auto answer = [this, closedAfter](Answer ok) -> Answer {
      if (present) return ok;
      if (closedAfter > 0 && ++silent > closedAfter) return {Reply::none(), kOk};
      return {Reply::number(lorvex::kNoAnswer), kCP};
    };
    link.onWrite = [this, goesAt, answer, ears = 0](int reg, int data) mutable -> Answer {
      if (reg == kEar) ++ears;
      if (reg == goesAt.first && (reg == kEar ? ears : data) == goesAt.second) present = false;
      return answer({Reply::number(data), kOk});
    };
    link.onRead = [answer](int reg, int) -> Answer {
      return answer({Reply::number(reg == kDlStatus ? 1 : reg == kIocap ? Bench::kIocapValue : 0), kOk});
    };
  }
};

TEST(FirmwareDownload, APortThatGoesIsNamedNotTakenForABusyLaser) {
  const std::string atWord = "Lost the port /dev/ttyUSB7 at word 2 of 3;";
  struct Case {
    const char* name;
    int goesAtReg, goesAt;  // (kEar, n): with the n-th word; (kDl, value): with that step
    bool onEverySilence;    // lorvexctl: the download looks itself; the window: its watchdog does
    int closedAfter;
    std::chrono::milliseconds cpLimit;
    std::string reason;
  } cases[] = {
      // A CP limit far beyond the test's bound: only the port check ends these in time.
      {"with a word, lorvexctl", kEar, 3, true, 0, 3600s, atWord},
      {"with the abort, lorvexctl", kDl, 2, true, 0, 3600s, "Lost the port /dev/ttyUSB7 during the download;"},
      {"with a word, the watchdog closes the link", kEar, 3, false, 4, 3600s, atWord},
      {"with a word, the CP limit first", kEar, 3, false, 0, 50ms, atWord},
      // The step that found no answer is not the cause.
      {"with the abort, before the watchdog", kDl, 2, false, 0, 3600s,
       "Lost the port /dev/ttyUSB7 during the download;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    VanishingPort vanishing;
    vanishing.script(b.link, {c.goesAtReg, c.goesAt}, c.closedAfter);
    FirmwareDownload::Timing timing = quick();
    timing.cpLimit = c.cpLimit;
    FirmwareDownload d(b.link, b.rate, b.pause, b.workers, b.view.sink(), timing, vanishing.port(c.onEverySilence));
    auto result = std::async(std::launch::async, [&] { return d.StartUpgrade(std::make_shared<RayImage>(image(6))); });
    const bool ended = result.wait_for(20s) == std::future_status::ready;
    if (!ended) b.workers.stop();  // the console's stop ends any wait: the test itself does not hang
    ASSERT_TRUE(ended) << "the download waited on a port that had gone";
    EXPECT_EQ(result.get(), UpgradeOutcome::PortLost);
    EXPECT_EQ(b.view.last(2), (std::vector<std::string>{"running 0", "report " + failure(c.reason)}));
    EXPECT_FALSE(b.wrote(kDl, 800));
    EXPECT_EQ(b.rate.changes(), std::vector<int>{115200});  // nothing more to tell a laser that cannot hear
    EXPECT_FALSE(b.doNotTest());
  }
  // A laser that falls silent on a port that is still there is still said to be silent.
  Bench b;
  VanishingPort silentLaser;
  b.link.onWrite = [ears = 0](int r, int d) mutable -> Answer {
    if (r == kEar && ++ears >= 2) return {Reply::number(lorvex::kNoAnswer), kCP};
    return {Reply::number(d), kOk};
  };
  b.link.set(kNop, lorvex::kNoAnswer, kCP);
  FirmwareDownload d(b.link, b.rate, b.pause, b.workers, b.view.sink(), quick(), silentLaser.port(true));
  EXPECT_EQ(d.StartUpgrade(std::make_shared<RayImage>(image(6))), UpgradeOutcome::Failed);
  EXPECT_EQ(b.view.last(1),
            std::vector<std::string>{"report " + failure("Laser did not take word 1 within 0.05 seconds;")});
}

TEST(FirmwareDownload, NothingIsSentWithoutAnImageOrALink) {
  {
    Bench b;
    EXPECT_EQ(b.download->StartUpgrade(nullptr), UpgradeOutcome::NoImage);
    EXPECT_EQ(b.download->StartUpgrade(std::make_shared<RayImage>()), UpgradeOutcome::NoImage);
    EXPECT_TRUE(b.link.log.empty());
    EXPECT_EQ(b.view.last(3),
              (std::vector<std::string>{"file Ray File Selected: Data was not downloaded", "running 0", "status "}));
    EXPECT_FALSE(b.doNotTest());
  }
  {
    Bench b;
    FakeRate closed{std::nullopt};
    const lorvex::PollingPause::Hold other = b.pause.hold();  // another activity holds the link: left alone
    FirmwareDownload d(b.link, closed, b.pause, b.workers, b.view.sink(), quick());
    EXPECT_EQ(d.StartUpgrade(std::make_shared<RayImage>(image(4))), UpgradeOutcome::NoLink);
    EXPECT_TRUE(b.link.log.empty());
    EXPECT_EQ(b.view.last(2), (std::vector<std::string>{"running 0", "report No laser connected; nothing was sent."}));
    EXPECT_TRUE(b.doNotTest());
  }
}

// ---------------------------------------------------------------- Stop, and one at a time

// Holds the download inside its request for EAR word `at` until released, so another
// thread acts while a word is in flight.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Both are guarded by `m` and serve as the wait conditions, so a notification that comes before
  // the wait is not lost.
  bool reached = false, released = false;

  // `at` counts from 1. The hook keeps a pointer to this gate, so the gate must live as long as
  // requests are made through the link.
  void hold(ScriptedLink& link, long at) {
    link.duringRequest = [this, &link, at, ears = 0L]() mutable {
      if (link.log.back().reg != kEar || ++ears != at) return;
      std::unique_lock lock(m);
      reached = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
    };
  }
  bool waitReached() {
    std::unique_lock lock(m);
    // The time limit turns a download that never reaches the word into a failed check.
    return cv.wait_for(lock, 20s, [this] { return reached; });
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
};

TEST(FirmwareDownload, StopEndsAfterTheWordInFlightAndPutsTheOldRateBack) {
  Bench b;
  Gate gate;
  gate.hold(b.link, 10);
  // Run on a second thread, because this one must be free to stop the download while it is held in
  // the gate.
  auto result = std::async(std::launch::async, [&] { return b.run(image(200)); });
  ASSERT_TRUE(gate.waitReached());
  // Called while the word is still held, so StopUpgrade may only ask for the stop. If it waited
  // for the download to end, the release below would never be reached.
  b.download->StopUpgrade();
  gate.release();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);

  EXPECT_EQ(result.get(), UpgradeOutcome::Stopped);
  // The held word is finished and no other follows: 10 of the 100 words in 200 bytes.
  EXPECT_EQ(b.earWrites(), 10);
  const auto log = requests(b.link);
  // The abort has to come before the old rate code, as the laser is still in its download until it
  // takes the abort.
  EXPECT_EQ(std::vector<Req>(log.end() - 2, log.end()), (std::vector<Req>{{kDl, 2, 1}, {kIocap, 0x10, 1}}));
  EXPECT_EQ(b.rate.changes(), (std::vector<int>{115200, Bench::kOldRate}));
  EXPECT_FALSE(b.doNotTest());
  EXPECT_EQ(b.view.last(2), (std::vector<std::string>{"running 0", std::string("report ") + session::kUpgradeStopped}));
  EXPECT_FALSE(b.download->running());
  // A later download is not stopped by the old Stop.
  b.link.duringRequest = nullptr;
  EXPECT_EQ(b.run(image(6)), UpgradeOutcome::Done);
}

TEST(FirmwareDownload, ASecondDownloadIsRefusedWhileOneRuns) {
  Bench b;
  Gate gate;
  gate.hold(b.link, 3);
  auto first = std::async(std::launch::async, [&] { return b.run(image(20)); });
  ASSERT_TRUE(gate.waitReached());
  // Remembers how much had been shown, so that the calls of the refused attempt can be looked at
  // separately.
  const auto before = b.view.calls().size();
  // Runs on the test's own thread and must return at once, since the first download cannot go on
  // until the gate is released further down.
  EXPECT_EQ(b.run(image(20)), UpgradeOutcome::AlreadyRunning);
  // Only the refusal: the running download's buttons and pause flag stay.
  const auto calls = b.view.calls();
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
            std::vector<std::string>{std::string("report ") + session::kUpgradeAlreadyRunning});
  // The flag was set by the first download, and the refused one must not drop it on its way out.
  EXPECT_TRUE(b.doNotTest());
  gate.release();
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get(), UpgradeOutcome::Done);
  // 20 bytes are 10 words, all from the first download. A word from the refused one would raise
  // the count.
  EXPECT_EQ(b.earWrites(), 10);
}

TEST(FirmwareDownload, StopAndTheConsolesStopEndTheWaitsAtOnce) {
  // Waits far longer than the test's bound: only the stop can end them in time.
  FirmwareDownload::Timing slow = quick();
  slow.pendingTries = 30;
  // One step alone lasts far beyond the 20 s allowed below, so a stop that took effect only at the
  // next poll would fail the test.
  slow.pendingStep = 600s;
  slow.cpPoll = 600s;
  slow.cpLimit = 3600s;
  struct Case {
    const char* name;
    bool consoleStop;
    bool inCpWait;
  } cases[] = {{"Stop, pending wait", false, false},
               {"Stop, CP wait", false, true},
               {"console stop, pending wait", true, false},
               {"console stop, CP wait", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(slow);
    // Set on the download's thread and read on the test's thread, hence atomic.
    std::atomic<bool> waiting{false};
    if (c.inCpWait) {
      b.link.onWrite = [&](int r, int d) -> Answer {
        if (r == kEar) waiting = true;
        return {Reply::number(d), r == kEar ? kCP : kOk};
      };
    } else {
      b.link.set(kNop, 0x0100);
      // Becomes true during the request, just before the wait itself begins. A stop may therefore
      // arrive a moment early and must still end the wait that follows.
      b.link.duringRequest = [&] { waiting = waiting || b.link.log.back().reg == kNop; };
    }
    auto result = std::async(std::launch::async, [&] { return b.run(image(6)); });
    ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
    // Stopping the worker group must have the same effect as StopUpgrade, including the way back
    // to the old rate.
    if (c.consoleStop) b.workers.stop();
    else b.download->StopUpgrade();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(result.get(), UpgradeOutcome::Stopped);
    EXPECT_EQ(b.rate.changes(), (std::vector<int>{115200, Bench::kOldRate}));
    // In the pending cases the opening abort had not been sent yet, so this one can only come from
    // the stop. The link was already raised by then, which is why the rate has to be restored.
    EXPECT_TRUE(b.wrote(kDl, 2));
    EXPECT_FALSE(b.doNotTest());
  }
}

TEST(FirmwareDownload, AStopAfterTheInitCheckChangesNothing) {
  Bench b;
  // The stop comes from the download's own thread in the middle of the init check request, so
  // StopUpgrade must not need anything the download holds during a request.
  b.link.duringRequest = [&] {
    const auto& r = b.link.log.back();
    if (r.reg == kDl && r.data == 16) b.download->StopUpgrade();
  };
  // All words are in the laser by this point, so the download goes on to run the image and ends as
  // a success.
  EXPECT_EQ(b.run(image(6)), UpgradeOutcome::Done);
  EXPECT_TRUE(b.wrote(kDl, 800));
  EXPECT_EQ(b.rate.changes(), (std::vector<int>{115200, Bench::kOldRate}));
}

// ---------------------------------------------------------------- texts

TEST(FirmwareDownload, ProgressAndTimeLeftTexts) {
  EXPECT_EQ(session::progressText(0.0), "Progress: 0 percent");
  EXPECT_EQ(session::progressText(0.29), "Progress: 28 percent");  // the whole part of 28.999...
  EXPECT_EQ(session::progressText(0.999), "Progress: 99 percent");
  EXPECT_EQ(session::progressText(1.0), "Progress: 100 percent");
  // With nothing sent there is no speed to estimate from, so the text stays empty.
  EXPECT_EQ(session::timeLeftText(0.0, 10), "");
  EXPECT_EQ(session::timeLeftText(0.5, 0.2), "");  // too early to tell
  // The time left is elapsed * (1 - done) / done. Here 12 * 0.5 / 0.5 = 12 s; below, 30 * 0.75 /
  // 0.25 = 90 s and 7 * 0.9 / 0.1 = 63 s, with the seconds padded to two digits after a minute.
  EXPECT_EQ(session::timeLeftText(0.5, 12), "12 s left");
  EXPECT_EQ(session::timeLeftText(0.25, 30), "1 min 30 s left");
  EXPECT_EQ(session::timeLeftText(0.1, 7), "1 min 03 s left");
  EXPECT_EQ(session::timeLeftText(1.0, 90), "");  // all sent
}

// ---------------------------------------------------------------- loading

TEST(LoadRay, ReadsPadsAndRefusesWhatItCannotUse) {
  lorvex::testing::TempDir dir;
  auto write = [&](const char* name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the path is returned and loaded. Binary mode keeps the bytes unchanged.
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  std::string error;

  const auto odd = session::loadRay(write("odd.ray", std::string("\x12\x34\xAB", 3)), &error);
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, (RayImage{0x12, 0x34, 0xAB, 0x00}));
  // The index counts words, not bytes, and the high byte comes first: 0x12 and 0x34 make 0x1234.
  // Word 1 starts at byte 2 and ends in the added zero, giving 0xAB00.
  EXPECT_EQ(session::rayWord(*odd, 0), 0x1234);
  EXPECT_EQ(session::rayWord(*odd, 1), 0xAB00);
  EXPECT_EQ(error, "");

  // The length is needed because the data starts with a zero byte, which would otherwise end the
  // string at once. The error pointer is left out here, so it is optional.
  const auto even = session::loadRay(write("even.ray", std::string("\x00\xFF", 2)));
  ASSERT_TRUE(even);
  EXPECT_EQ(*even, (RayImage{0x00, 0xFF}));

  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* says;
  } cases[] = {
      {"missing", dir.path() / "none.ray", "Cannot read"},
      {"a folder", dir.path(), "is a folder"},
      {"empty", write("empty.ray", ""), "is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the text checked below comes from this case and not from the one before.
    error.clear();
    EXPECT_FALSE(session::loadRay(c.file, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.file.filename().string()), std::string::npos) << error;
  }
}

TEST(LoadRay, LooksAtTheFileBeforeReadingIt) {
  // What never ends (a device, a pipe) and what is too large is refused before a byte is
  // read; opening a FIFO must not wait for a writer.
  lorvex::testing::TempDir dir;
  // FIFOs and /dev/null are POSIX: Windows gets the other rows.
#ifndef _WIN32
  const auto fifo = dir.path() / "pipe.ray";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
  const auto sized = [&](const char* name, std::uintmax_t bytes) {
    std::ofstream(dir.path() / name, std::ios::binary).put('\x5A');
    std::filesystem::resize_file(dir.path() / name, bytes);  // sparse: nothing is written
    return dir.path() / name;
  };
  EXPECT_EQ(session::kRayBytesLimit, 8u << 20);
  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* says;  // empty: it loads
  } cases[] = {
#ifndef _WIN32
      {"a FIFO", fifo, "is a pipe (FIFO), not a firmware file"},
      {"a device", "/dev/null", "is a device, not a firmware file"},
#endif
      {"a folder", dir.path(), "is a folder, not a firmware file"},
      {"one byte over the bound", sized("big.ray", session::kRayBytesLimit + 1),
       "is larger than 8 MiB (8388608 bytes), the most a firmware image may have"},
      {"a gibibyte", sized("huge.ray", std::uintmax_t{1} << 30), "is larger than 8 MiB"},
      {"at the bound", sized("full.ray", session::kRayBytesLimit), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "not touched";
    auto loading = std::async(std::launch::async, [&] { return session::loadRay(c.file, &error); });
    const bool ended = loading.wait_for(20s) == std::future_status::ready;
#ifndef _WIN32
    if (!ended) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // a writer lets a blocked open go
#endif
    EXPECT_TRUE(ended) << "loading blocked";
    const auto image = loading.get();
    if (*c.says == '\0') {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size(), session::kRayBytesLimit);
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_FALSE(image);
    EXPECT_EQ(error.rfind(c.file.string() + " ", 0), 0u) << error;  // the file is named first
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------- against the simulated laser

struct SimBench {
  sim::LaserModel laser;
  lorvex::testing::SimLaserLink link{laser};
  FakeRate rate{9600};
  Parameters p;
  lorvex::PollingPause pause{p};
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup workers{threads};
  RecordingView view;
  FirmwareDownload download;

  explicit SimBench(sim::LaserConfig cfg)
      : laser(cfg), download(link, rate, pause, workers, view.sink(), [] {
          FirmwareDownload::Timing t = quick();
          t.cpLimit = 1s;  // the laser's own CP holds last 2 ms
          t.checkLimit = 20s;
          return t;
        }()) {}

  static sim::LaserConfig config(sim::DownloadFault fault = {}) {
    sim::LaserConfig cfg;
    // Every seventh word is answered as busy, so a normal run goes through both the direct path
    // and the CP wait.
    cfg.earCpEvery = 7;
    cfg.earCpTime = 2ms;
    cfg.initCheckTime = 30ms;
    cfg.downloadFault = fault;
    return cfg;
  }
};

TEST(FirmwareDownloadSim, TheLaserRunsTheImageAndTalksAtItsOldRateAgain) {
  SimBench s(SimBench::config());
  const std::vector<std::uint8_t> img = sim::makeRayImage(3000, 7);

  EXPECT_EQ(s.download.StartUpgrade(std::make_shared<RayImage>(img)), UpgradeOutcome::Done);
  EXPECT_EQ(s.laser.firmwareRuns(), 1);
  // Compares the words the laser received with those of the image, which shows a lost, repeated or
  // swapped word that the outcome alone would not.
  EXPECT_EQ(s.laser.lastImage(), sim::rayWords(img));
  // The laser and the fake rate keep their values separately, so both are checked. If they
  // differed, the laser could no longer be reached.
  EXPECT_EQ(s.laser.baud(), 9600);
  EXPECT_EQ(s.rate.changes(), (std::vector<int>{115200, 9600}));
  EXPECT_FALSE(s.p.Get_Parameter(keys::DoNotTest).isTrue());
}

TEST(FirmwareDownloadSim, StopWhileTheLaserIsBusyWithAWordStillLeavesItAtItsOldRate) {
  // Every word is answered CP and holds the laser a while: a Stop lands on a busy laser,
  // which must have finished that word before it hears the abort and the old rate code.
  sim::LaserConfig cfg = SimBench::config();
  // 4000 bytes are 2000 words, and at 5 ms each the download would last about 10 s. The stop after
  // 20 words thus comes long before its end.
  cfg.earCpEvery = 1;
  cfg.earCpTime = 5ms;
  SimBench s(cfg);
  auto result = std::async(std::launch::async, [&] {
    return s.download.StartUpgrade(std::make_shared<RayImage>(sim::makeRayImage(4000, 5)));
  });
  // Progress is read from this thread while the download runs on the other.
  ASSERT_TRUE(waitUntil([&] { return s.download.progress().wordsSent >= 20; }));
  s.download.StopUpgrade();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), UpgradeOutcome::Stopped);
  EXPECT_EQ(s.laser.baud(), 9600);
  EXPECT_EQ(s.rate.changes(), (std::vector<int>{115200, 9600}));
  // Idle shows that the laser really heard the abort. Had it been sent while the laser was still
  // busy, the download could have stayed open.
  EXPECT_EQ(s.laser.downloadState(), sim::DownloadState::Idle);
  EXPECT_EQ(s.laser.firmwareRuns(), 0);
}

TEST(FirmwareDownloadSim, FaultsOfTheLaserEndTheDownload) {
  struct Case {
    const char* fault;
    std::string reason;
    int laserBaudAfter;
  } cases[] = {
      {"init-write", "Init_Write error message;", 115200},
      {"dlstatus", "DLStatus error message;", 115200},
      // Silent after 50 words: word 50 is never taken, and the abort goes unanswered.
      {"silent-after:50", "Laser did not take word 50 within 1 seconds;", 115200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault is parsed from text, and the result is asserted because it is dereferenced just
    // below.
    const auto fault = sim::parseDownloadFault(c.fault);
    ASSERT_TRUE(fault);
    SimBench s(SimBench::config(*fault));
    testing::internal::CaptureStdout();
    // 400 bytes give 200 words, so a laser that falls silent after 50 does so in the middle. Words
    // 0 to 49 were taken, which makes 50 the first one missed.
    const auto outcome = s.download.StartUpgrade(std::make_shared<RayImage>(sim::makeRayImage(400, 3)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, UpgradeOutcome::Failed);
    EXPECT_EQ(s.view.last(1), std::vector<std::string>{"report " + failure(c.reason)});
    EXPECT_EQ(s.laser.firmwareRuns(), 0);
    // The laser was told 115200 and nothing after that, so it still talks at that rate, just as
    // the link is left there after such a failure.
    EXPECT_EQ(s.laser.baud(), c.laserBaudAfter);
  }
}

}  // namespace
