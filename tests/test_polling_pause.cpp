// DoNotTest as a count of holds: the pause object alone, the activities that own the
// link (firmware download, raw register command, Silk Jump calibration) overlapping in
// both orders, holds given back by exceptions, and the reported fault: a press whose
// wait spans the end of a download left the polling paused for the rest of the connection.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedLink.h"
#include "Step.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "link/LinkRate.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/FirmwareUpgrade.h"
#include "session/GraphPolling.h"
#include "session/RegisterCommand.h"
#include "session/SilkJumpLogic.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

namespace {

using namespace std::chrono_literals;
using lorvex::Parameters;
using lorvex::PollingPause;
using lorvex::Reply;
using lorvex::testing::ScriptedLink;
using lorvex::testing::Step;
namespace keys = lorvex::keys;
namespace session = lorvex::session;

// ---------------------------------------------------------------- the pause alone

// Steps: a/b take hold a/b, A/B give it back, w waits for the connection (the graph
// tab at start), c is a connect; `flags` is DoNotTest after each step.
TEST(PollingPause, TrueWhileAnyHoldIsOut) {
  struct Case {
    const char* steps;
    const char* flags;
  } cases[] = {
      {"abAB", "1110"}, {"abBA", "1110"},
      {"aAbB", "1010"}, {"wacA", "1110"},      // a connect while a hold is out keeps the pause until it is given back
      {"awAc", "1110"},                        // the hold's end leaves the wait for the connection standing
      {"caAc", "0100"}, {"abcAcB", "111110"},  // connects never lose or double a hold
  };
  for (const Case& c : cases) {
    Parameters p;
    PollingPause pause(p);
    PollingPause::Hold a, b;
    std::string flags;
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'a':
          a = pause.hold();
          break;
        case 'b':
          b = pause.hold();
          break;
        case 'A':
          a.release();
          break;
        case 'B':
          b.release();
          break;
        case 'w':
          pause.pauseUntilConnected();
          break;
        case 'c':
          pause.connected();
          break;
      }
      flags += p.Get_Parameter(keys::DoNotTest).isTrue() ? '1' : '0';
    }
    EXPECT_EQ(flags, c.flags) << c.steps;
  }
}

TEST(PollingPause, AHoldIsGivenBackOnceWhateverEndsIt) {
  Parameters p;
  PollingPause pause(p);
  try {
    const PollingPause::Hold hold = pause.hold();
    EXPECT_TRUE(p.Get_Parameter(keys::DoNotTest).isTrue());
    throw std::runtime_error("port gone");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(pause.holds(), 0);
  EXPECT_FALSE(p.Get_Parameter(keys::DoNotTest).isTrue());

  PollingPause::Hold first = pause.hold();
  PollingPause::Hold moved = std::move(first);
  first.release();  // holds nothing any more
  EXPECT_EQ(pause.holds(), 1);
  moved.release();
  moved.release();
  EXPECT_EQ(pause.holds(), 0);
}

// ---------------------------------------------------------------- the activities

class FixedRate : public lorvex::LinkRate {
 public:
  std::optional<int> ITLAGetBaudrate() const override { return rate_; }
  bool ITLAChangeBaudrate(int rate) override {
    rate_ = rate;
    return true;
  }

 private:
  int rate_ = 9600;
};

// The three activities on one store and one pause, each on a link of its own (the
// fake links are not shared between threads).
struct Bench {
  Parameters p;
  PollingPause pause{p};
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup workers{threads};

  ScriptedLink downloadLink{ScriptedLink::Unknown::Refused};
  FixedRate rate;
  session::FirmwareDownload download{downloadLink,
                                     rate,
                                     pause,
                                     workers,
                                     [](const session::UpgradeReport&) {},
                                     [] {
                                       session::FirmwareDownload::Timing t;
                                       t.runWait = 1ms;
                                       return t;
                                     }()};

  ScriptedLink pressLink{ScriptedLink::Unknown::ReadsZero};
  session::RegisterCommand command{pressLink,
                                   [] {
                                     return std::pair<lorvex::FrameWord, lorvex::FrameWord>{0, 0};
                                   },
                                   pause, 0ms};

  ScriptedLink calibrationLink{ScriptedLink::Unknown::ReadsZero};  // the table reads as ended
  session::SilkJumpActions calibration{
      calibrationLink, p, pause, workers, [](const session::SilkJumpScreen&) {}, {1ms}};

  Bench() {
    downloadLink.set(lorvex::REG_Iocap, 0x14);
    downloadLink.set(lorvex::REG_Nop, 0);
    downloadLink.set(lorvex::REG_Dlstatus, 1);
    p.Add_Parameter(keys::Connected, true);
    pause.connected();
  }
  bool doNotTest() const { return p.Get_Parameter(keys::DoNotTest).isTrue(); }

  // Each runs to its end on the calling thread; `inside` is where it stops while it holds.
  void runDownload(const std::function<void()>& inside) {
    downloadLink.duringRequest = [this, inside, words = 0]() mutable {
      if (downloadLink.log.back().reg == lorvex::REG_Ear && ++words == 3) inside();
    };
    download.StartUpgrade(std::make_shared<session::RayImage>(session::RayImage(20, 7)));
  }
  void runPress(const std::function<void()>& inside) {
    pressLink.duringRequest = inside;
    command.SendCommand("0x00 NOP", "0", "0 Read");
  }
  void runCalibration(const std::function<void()>& inside) {
    calibrationLink.onRead = [inside](int reg, int) {
      if (reg == lorvex::REG_Sjumpcal) inside();  // then reads 0: the calibration is over
      return ScriptedLink::Answer{Reply::number(0)};
    };
    calibration.calibrate("3");
  }
};

using Activity = void (Bench::*)(const std::function<void()>&);

// An activity on a thread of its own, stopped at its step until let go; always let go
// and joined, also when an assertion ends the test early.
struct Running {
  Step step;
  std::thread thread;
  Running(Bench& b, Activity run) : thread([this, &b, run] { (b.*run)([this] { step.reach(); }); }) {}
  ~Running() { finish(); }
  void finish() {
    step.open();
    if (thread.joinable()) thread.join();
  }
};

TEST(LinkHolds, AnActivityEndingInsideAnothersHoldLeavesThePauseToTheOther) {
  struct Case {
    const char* name;
    Activity first;  // starts first and ends first, inside the second's hold
    Activity second;
  } cases[] = {
      {"a download ends during a press's wait", &Bench::runDownload, &Bench::runPress},
      {"a press ends during a download", &Bench::runPress, &Bench::runDownload},
      {"a calibration ends during a press's wait", &Bench::runCalibration, &Bench::runPress},
      {"a press ends during a calibration", &Bench::runPress, &Bench::runCalibration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    Running first(b, c.first);
    ASSERT_TRUE(first.step.waitReached());
    Running second(b, c.second);
    ASSERT_TRUE(second.step.waitReached());
    EXPECT_EQ(b.pause.holds(), 2);

    first.finish();
    EXPECT_TRUE(b.doNotTest()) << "the second activity still owns the link";
    second.finish();
    EXPECT_FALSE(b.doNotTest()) << "nothing holds the link any more";
    EXPECT_EQ(b.pause.holds(), 0);
  }
}

TEST(LinkHolds, ARequestThatThrowsGivesItsHoldBack) {
  Bench b;
  const auto thrower = [] { throw std::runtime_error("port gone"); };

  b.runPress(thrower);  // the press shows the failure as its result
  EXPECT_EQ(b.pause.holds(), 0);
  EXPECT_THROW(b.runDownload(thrower), std::runtime_error);
  EXPECT_EQ(b.pause.holds(), 0);
  EXPECT_FALSE(b.download.running());
  EXPECT_THROW(b.runCalibration(thrower), std::runtime_error);
  EXPECT_EQ(b.pause.holds(), 0);
  EXPECT_FALSE(b.calibration.calibrating());
  EXPECT_FALSE(b.doNotTest());

  // Nothing is left claimed: the next calibration runs.
  b.calibrationLink.onRead = nullptr;
  EXPECT_EQ(b.calibration.calibrate("3"), session::CalibrateStart::Done);
}

// The reported fault, with the real polling: CLI presses while a download finishes left
// the graph without a new point for the rest of the connection.
TEST(LinkHolds, APressAcrossTheEndOfADownloadLetsThePollingResume) {
  Bench b;
  lorvex::session::addStartupParameters(b.p);
  b.p.Add_Parameter(keys::SHUTDOWN, true);  // no polling thread: the test takes the steps
  b.p.Add_Parameter(keys::DeviceType, "LXTR700");
  lorvex::testing::TempDir dir;
  ScriptedLink graphLink{ScriptedLink::Unknown::ReadsZero};
  lorvex::Measurementlog series{b.p, dir.path(), [](const std::string&) {}};
  lorvex::Measurements measurements{graphLink, b.p, series};
  lorvex::session::GraphPolling polling(b.p, measurements, series, b.workers);
  measurements.create_measurement();
  polling.start_measurement();
  b.p.Add_Parameter(keys::Interupts, true);
  b.p.Add_Parameter(keys::STOPMEASUREMENT, false);

  {
    Running download(b, &Bench::runDownload);
    ASSERT_TRUE(download.step.waitReached());
    Running press(b, &Bench::runPress);
    ASSERT_TRUE(press.step.waitReached());
    download.finish();
    press.finish();
  }
  b.pressLink.duringRequest = nullptr;               // its step went with the press's thread
  b.command.SendCommand("0x00 NOP", "0", "0 Read");  // the next press, alone

  // The laser set completes one row in six reads.
  for (int i = 0; i < 6; ++i) polling.pollStep();
  EXPECT_GT(series.pointCount(), 0u);
}

}  // namespace
