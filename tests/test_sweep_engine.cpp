// The sweep engine against the in-process simulated laser: each mode's requests in
// order and each step in one transaction, the wait for pending flags the laser holds,
// a refused step, one that never settles, a laser that stops answering, a stop in the
// middle, two-way sweeps with cycles, and the starts the mode's rule refuses.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <tuple>
#include <vector>

#include "IdentifiedSimLaser.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/SweepEngine.h"
#include "state/ParameterKeys.h"
#include "state/SilkJump.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

using namespace lorvex;
using namespace lorvex::testing;
using namespace std::chrono_literals;
namespace sweep = lorvex::session::sweep;
using sweep::Mode;
using sweep::Outcome;

namespace {

using Clock = std::chrono::steady_clock;
using Wire = std::tuple<int, int, int>;  // register, data, rw
constexpr int R = 0, W = 1;

// The second value is the longest wait for the pending flags: with 100 ms there, a later test
// expects "after 0.1 s". Two seconds leave ample room for the 300 ms settle time used below.
const sweep::Engine::Timing kQuick{1ms, 2000ms};

// The laser, the console's pieces the engine uses, and a record of every transaction it
// opened with the requests that went in it.
struct Rig : IdentifiedSimLaser {
  explicit Rig(const sim::LaserConfig& cfg = {}) : IdentifiedSimLaser(cfg) {}

  struct Request {
    int transaction;
    Wire wire;
    // -1 when the reply is not a number. Its bits under 0xFF00 are all set, so a failed NOP cannot
    // pass for one with the flags down.
    long reply;
    // Taken after the reply has come back, not when the request was sent.
    Clock::time_point at;
  };

  // Stands between the engine and the laser's link for one transaction and stamps each register
  // request with that transaction's number. A command given as a string passes through unrecorded.
  class Recorded final : public RegisterLink {
   public:
    Recorded(Rig& rig, int id) : rig_(rig), id_(id) {}
    Reply ITLA(int reg, int data, int rw) override {
      // The request is made before the mutex is taken, so a slow reply does not hold up a test
      // thread that polls stepCount().
      Reply r = rig_.link.ITLA(reg, data, rw);
      std::lock_guard lock(rig_.mutex);
      rig_.requests.push_back({id_, {reg, data, rw}, r.isNumber() ? r.number() : -1, Clock::now()});
      return r;
    }
    Reply ITLA(const std::string& command) override { return rig_.link.ITLA(command); }
    int ITLALastError() const override { return rig_.link.ITLALastError(); }

   private:
    Rig& rig_;
    int id_;
  };

  // The engine calls the returned function for each transaction it opens, and the counter gives
  // that transaction its number. The function and its links refer to this rig, which must
  // therefore outlive the engine.
  sweep::Transactions transactions() {
    return [this]() -> std::unique_ptr<RegisterLink> {
      std::lock_guard lock(mutex);
      return std::make_unique<Recorded>(*this, opened++);
    };
  }
  sweep::Engine::Hooks hooks() {
    return {.step =
                [this](const sweep::Step& s) {
                  std::lock_guard lock(mutex);
                  steps.push_back(s);
                  // Called with the mutex held. A test's onStep must not call stepCount(),
                  // written() or byTransaction(): they lock the same mutex, which is not
                  // recursive, and the run would hang.
                  if (onStep) onStep(s);
                },
            .progress =
                [this](const sweep::Progress& p) {
                  std::lock_guard lock(mutex);
                  progress.push_back(p);
                }};
  }

  // The requests of each transaction, in order.
  std::vector<std::vector<Wire>> byTransaction() {
    std::lock_guard lock(mutex);
    // Sized by the transactions opened, not by the requests, so one in which nothing was sent
    // shows up as an empty list.
    std::vector<std::vector<Wire>> out(static_cast<std::size_t>(opened));
    for (const Request& r : requests) out[static_cast<std::size_t>(r.transaction)].push_back(r.wire);
    return out;
  }
  // The data of the writes to one register, across all transactions and in sending order. Writes
  // the laser refused are included, since they are recorded whatever the reply.
  std::vector<int> written(int reg) {
    std::lock_guard lock(mutex);
    std::vector<int> data;
    for (const Request& r : requests)
      if (std::get<0>(r.wire) == reg && std::get<2>(r.wire) == W) data.push_back(std::get<1>(r.wire));
    return data;
  }
  // Takes the lock so that a test can poll it while the engine runs on another thread. Tests that
  // read steps directly do so after run() has returned.
  std::size_t stepCount() {
    std::lock_guard lock(mutex);
    return steps.size();
  }

  // The engine lives only for this call, so a test that wants to call stop() has to build its own.
  sweep::Result run(const sweep::Plan& plan, sweep::Engine::Timing timing = kQuick) {
    sweep::Engine engine(transactions(), parameters, measurements, workers, hooks(), timing);
    return engine.run(plan);
  }

  // The order of these members matters. Each is built from those above it: the log needs the
  // directory, the measurements need the log, the workers need the registry. Destruction runs the
  // other way, so the directory outlasts the log inside it.
  TempDir dir;
  Measurementlog series{parameters, dir.path(), [](const std::string&) {}};
  Measurements measurements{link, parameters, series};
  ThreadRegistry threads;
  WorkerGroup workers{threads};

  // Guards the counter and the lists below it, which the engine's calls fill while a test may be
  // reading them.
  std::mutex mutex;
  int opened = 0;
  std::vector<Request> requests;
  std::vector<sweep::Step> steps;
  std::vector<sweep::Progress> progress;
  std::function<void(const sweep::Step&)> onStep;
};

// Sets the register in the laser model itself, so the preparation leaves no request in the record.
void outputOn(Rig& rig) { rig.laser().setRegister(REG_Resena, 8); }
void hushWithTable(Rig& rig) {
  outputOn(rig);
  rig.laser().setRegister(REG_Mode, 2);
  rig.laser().setJumpTable(sim::spreadChannels(4));
  // The table also has to be in the parameter store, where the download puts it. It goes through
  // the rig's plain link, so these requests are not recorded either.
  ASSERT_EQ(SilkJumpDownload(rig.link, rig.parameters).entries, 4);
}

struct OrderCase {
  const char* name;
  // A plain function pointer, so the lambdas in the tables can capture nothing and work only on
  // the rig they are given.
  void (*setUp)(Rig&);
  sweep::Plan plan;
  std::vector<std::vector<Wire>> transactions;  // the start's check, if any, then each step
  const char* storeKey;                         // what the step leaves in the store
  double stored;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Frequency and channel steps switch the output off and on themselves, so their sweeps open no
// checking transaction; the other modes first read the output, and some the mode too. A frequency
// of 193200 is split into 193 and 2000, the rest counted in tenths. A fine tune of -0.25 goes out
// as 0x10000 - 250 = 65286, while the store keeps -250.
const OrderCase kOrderCases[] = {
    {"FrequencySwitchesTheOutputOffAndOnAroundTheChange",
     [](Rig&) {},
     {.mode = Mode::Frequency, .values = {193200}, .readings = {"power"}},
     {{{REG_Mode, 0, W},
       {REG_Resena, 0, W},
       {REG_Fcf1, 193, W},
       {REG_Fcf2, 2000, W},
       {REG_Resena, 8, W},
       {REG_Nop, 0, R},
       {REG_Oop, 0, R}}},
     keys::FCF,
     193.2},
    {"ChannelAsTheFrequency",
     [](Rig&) {},
     {.mode = Mode::Channel, .values = {3}, .readings = {"power"}},
     {{{REG_Mode, 0, W},
       {REG_Resena, 0, W},
       {REG_Channel, 3, W},
       {REG_Resena, 8, W},
       {REG_Nop, 0, R},
       {REG_Oop, 0, R}}},
     keys::Channel,
     3},
    {"FineTuneWithTheOutputOnAsTwosComplement",
     outputOn,
     {.mode = Mode::FineTune, .values = {-0.25}, .readings = {"power"}},
     {{{REG_Resena, 0, R}, {REG_Mode, 0, R}}, {{REG_Ftf, 0x10000 - 250, W}, {REG_Nop, 0, R}, {REG_Oop, 0, R}}},
     keys::FTF,
     -250},
    {"PowerWithTheOutputOff",
     [](Rig&) {},
     // A reading of a string's word too (the temperatures, 0x58).
     {.mode = Mode::Power, .values = {12.5}, .readings = {"power", "lasertemp"}},
     {{{REG_Resena, 0, R}}, {{REG_Power, 1250, W}, {REG_Nop, 0, R}, {REG_Oop, 0, R}, {REG_Temps, 0, R}}},
     keys::SetPower,
     1250},
    {"SilkJumpSelectsThenJumps",
     hushWithTable,
     {.mode = Mode::SilkJump, .values = {2}, .readings = {"power"}},
     {{{REG_Resena, 0, R}, {REG_Mode, 0, R}},
      {{REG_Sjumpenable, SJUMP_SELECT + 2, W}, {REG_Sjumpenable, 1, W}, {REG_Nop, 0, R}, {REG_Oop, 0, R}}},
     keys::SilkJump_Count,
     4},
};

class Order : public ::testing::TestWithParam<OrderCase> {};

}  // namespace

TEST_P(Order, EachStepsRequestsGoInOrderInOneTransaction) {
  const OrderCase& c = GetParam();
  Rig rig;
  c.setUp(rig);
  // A failed ASSERT inside setUp returns only from that function, so without this check the test
  // would go on with a half-prepared laser.
  if (::testing::Test::HasFatalFailure()) return;
  const sweep::Result result = rig.run(c.plan);
  ASSERT_EQ(result.end, sweep::End::Completed) << result.message;
  // Compares everything at once: an extra request, a changed order or a request in the wrong
  // transaction each make it fail.
  EXPECT_EQ(rig.byTransaction(), c.transactions);
  ASSERT_EQ(rig.steps.size(), 1u);
  EXPECT_EQ(rig.steps[0].outcome, Outcome::Done) << rig.steps[0].reason;
  ASSERT_EQ(rig.steps[0].readings.size(), c.plan.readings.size());
  for (const auto& reading : rig.steps[0].readings) EXPECT_TRUE(reading.has_value());
  EXPECT_EQ(rig.parameters.Get_Parameter(c.storeKey).asNumber(), c.stored);
}

// GoogleTest allows only letters, digits and underscores in these names, hence the run-together
// names in the table.
INSTANTIATE_TEST_SUITE_P(SweepEngine, Order, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SweepEngine, ReadsOnlyOnceThePendingFlagsTheLaserHoldsAreDown) {
  sim::LaserConfig cfg;
  cfg.settleTime = 300ms;
  Rig rig(cfg);
  outputOn(rig);
  const sweep::Result result = rig.run({.mode = Mode::FineTune, .values = {0.1, 0.2}, .readings = {"power"}});
  ASSERT_EQ(result.end, sweep::End::Completed) << result.message;
  ASSERT_EQ(rig.steps.size(), 2u);
  for (const auto& s : rig.steps) EXPECT_EQ(s.outcome, Outcome::Done) << s.reason;

  // Per step: the write, NOP until its pending bits are clear, then the reading, no
  // sooner than the laser let go of its flags.
  for (int t = 1; t <= 2; ++t) {
    // Transaction 0 is the check at the start, so the two steps are transactions 1 and 2, and 100
    // * t is the word each writes: 0.1 goes out as 100, 0.2 as 200.
    std::vector<Rig::Request> step;
    for (const auto& r : rig.requests)
      if (r.transaction == t) step.push_back(r);
    // Write, NOP and reading are the least a step can hold. Stopping here on fewer keeps the index
    // of the last NOP below in range.
    ASSERT_GE(step.size(), 3u);
    EXPECT_EQ(step.front().wire, Wire(REG_Ftf, 100 * t, W));
    EXPECT_EQ(step.back().wire, Wire(REG_Oop, 0, R));
    const Rig::Request& lastNop = step[step.size() - 2];
    EXPECT_EQ(std::get<0>(lastNop.wire), REG_Nop);
    EXPECT_EQ(lastNop.reply & 0xFF00, 0);
    // Covers what lies between the write and the last NOP. The bound is i + 2 < size, so with four
    // requests only index 1 is looked at.
    for (std::size_t i = 1; i + 2 < step.size(); ++i) {
      EXPECT_EQ(std::get<0>(step[i].wire), REG_Nop) << "only NOP between the set and the reading";
      EXPECT_NE(step[i].reply & 0xFF00, 0) << "a NOP read with the flags down ends the wait";
    }
    EXPECT_GE(step.back().at - step.front().at, cfg.settleTime);
  }
}

TEST(SweepEngine, ARefusedStepIsRecordedWithItsReasonAndTheSweepGoesOn) {
  const struct {
    const char* name;
    void (*setUp)(Rig&);
    sweep::Plan plan;
    const char* reason;
  } cases[] = {
      // The store allows 18 dBm; this laser takes no more than 15.
      {"power above what the laser takes",
       [](Rig& rig) { rig.laser().setRegister(0x51, 1500); },
       {.mode = Mode::Power, .values = {13, 16, 14}, .readings = {"power"}},
       "the laser refused the write of 0x31 (XE)"},
      {"frequency where the output will not come on",
       [](Rig& rig) { rig.laser().setRefuseEnable(true); },
       {.mode = Mode::Frequency, .values = {193100, 193150, 193200}, .readings = {"power"}},
       "the laser refused to switch the output on (XE)"},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.setUp(rig);
    const sweep::Result result = rig.run(c.plan);
    EXPECT_EQ(result.end, sweep::End::Completed) << c.name << ": " << result.message;
    ASSERT_EQ(rig.steps.size(), 3u) << c.name;
    // Derived from the case's name: a case whose name begins with "frequency" expects all three
    // steps to be refused. Renaming one changes what is expected of it.
    const bool allRefused = std::string(c.name).find("frequency") == 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& s = rig.steps[i];
      // In the power case only the middle value, 16 dBm, is above the limit of 1500 hundredths;
      // the 14 after it must succeed, which shows that the sweep went on.
      const bool refused = allRefused || i == 1;
      EXPECT_EQ(s.outcome, refused ? Outcome::Refused : Outcome::Done) << c.name << " step " << i;
      if (refused) {
        EXPECT_EQ(s.reason, c.reason) << c.name;
      }
      // A refused step still has a place for each reading asked for, but the place is empty.
      ASSERT_EQ(s.readings.size(), 1u);
      EXPECT_EQ(s.readings[0].has_value(), !refused) << c.name << " step " << i << ": nothing read after a refusal";
    }
    EXPECT_NE(result.message.find(allRefused ? "3 refused" : "1 refused"), std::string::npos) << result.message;
  }
}

TEST(SweepEngine, AStepThatNeverSettlesIsSaidSoAndReadAllTheSame) {
  const struct {
    const char* name;
    Mode mode;
    std::vector<double> values;
    const char* reason;
  } cases[] = {
      {"fine tune", Mode::FineTune, {0.1, 0.2}, "the pending flags (0x0100) were still set after 0.1 s"},
      {"frequency", Mode::Frequency, {193100, 193150}, "the pending flags were still set after 0.1 s"},
  };
  for (const auto& c : cases) {
    Rig rig;
    // Fine tuning is refused at the start with the output off, so without this there would be no
    // step to look at.
    outputOn(rig);
    rig.laser().setNopFlags(0x0100);
    // With flags that never fall, each step waits out the whole limit. It is cut to 100 ms to keep
    // the test short, and the reason quotes it as 0.1 s.
    const sweep::Result result = rig.run({.mode = c.mode, .values = c.values, .readings = {"power"}}, {1ms, 100ms});
    EXPECT_EQ(result.end, sweep::End::Completed) << c.name << ": " << result.message;
    ASSERT_EQ(rig.steps.size(), 2u) << c.name;
    for (const auto& s : rig.steps) {
      EXPECT_EQ(s.outcome, Outcome::NotSettled) << c.name;
      EXPECT_EQ(s.reason, c.reason) << c.name;
      // Unlike a refusal, a missed settle time does not cost the reading; the outcome marks it
      // instead.
      EXPECT_TRUE(s.readings.at(0).has_value()) << c.name;
    }
  }
}

TEST(SweepEngine, ALaserThatStopsAnsweringEndsTheSweepWithNoNumberItDidNotSend) {
  Rig rig;
  // Closed before the first request. Frequency mode has no check at the start, so the silence
  // meets the steps themselves and not the start.
  rig.link.closed = true;
  // Five values leave two over, so it is the third silent step in a row that ends the sweep and
  // not the end of the plan.
  const sweep::Result result =
      rig.run({.mode = Mode::Frequency, .values = {193100, 193150, 193200, 193250, 193300}, .readings = {"power"}});
  EXPECT_EQ(result.end, sweep::End::Lost);
  EXPECT_EQ(result.message,
            "sweep ended after 3 of 5 steps: no answer from the laser at 3 steps in a row (0 refused, 0 not settled, 3 "
            "without an answer)");
  ASSERT_EQ(rig.steps.size(), 3u);
  for (const auto& s : rig.steps) {
    EXPECT_EQ(s.outcome, Outcome::NoReply);
    EXPECT_EQ(s.reason, "no answer to the switch-off (0x32)");
    // An empty reading, not a 0 or the previous value, so nothing the laser did not send can end
    // up in the results.
    EXPECT_FALSE(s.readings.at(0).has_value());
  }
}

TEST(SweepEngine, AStopEndsTheSweepAfterTheStepInFlightWithTheOutputAsTheModeLeavesIt) {
  Rig rig;
  sweep::Engine engine(rig.transactions(), rig.parameters, rig.measurements, rig.workers, rig.hooks(), kQuick);
  // stop() is called from inside the step hook, before run() has returned, so it may only ask for
  // the end; waiting for it here would never finish. Indexes count from 0, so this is the second
  // step.
  rig.onStep = [&engine](const sweep::Step& s) {
    if (s.index == 1) engine.stop();
  };
  const sweep::Result result =
      engine.run({.mode = Mode::Frequency, .values = {193100, 193150, 193200, 193250}, .readings = {"power"}});
  EXPECT_EQ(result.end, sweep::End::Stopped);
  EXPECT_EQ(result.message, "sweep stopped after 2 of 4 steps");
  // These are the fractions of 193100 and 193150 in tenths. The 2000 of the third value must not
  // have been sent.
  EXPECT_EQ(rig.written(REG_Fcf2), (std::vector<int>{1000, 1500}));
  EXPECT_EQ(rig.laser().registerValue(REG_Resena), 8) << "a frequency step leaves the output on";
}

TEST(SweepEngine, AStopDuringTheDwellEndsItAtOnce) {
  Rig rig;
  outputOn(rig);
  sweep::Engine engine(rig.transactions(), rig.parameters, rig.measurements, rig.workers, rig.hooks(), kQuick);
  // run() blocks until the sweep ends, so it needs a thread of its own. Without launch::async the
  // call could be deferred until get(), and no step would ever be counted.
  auto running = std::async(std::launch::async, [&] {
    // The dwell is far longer than the test waits, so only the stop can end it in time.
    return engine.run({.mode = Mode::FineTune, .values = {0.1, 0.2}, .dwell = std::chrono::hours(1)});
  });
  ASSERT_TRUE(waitUntil([&] { return rig.stepCount() == 1; }));
  engine.stop();
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready) << "the dwell did not end";
  const sweep::Result result = running.get();
  EXPECT_EQ(result.end, sweep::End::Stopped);
  EXPECT_EQ(result.steps, 1);
  // The second value, 200, was never written.
  EXPECT_EQ(rig.written(REG_Ftf), (std::vector<int>{100}));
}

TEST(SweepEngine, TwoWayCyclesStepThereAndBackEachCycleWithProgressToTheEnd) {
  Rig rig;
  outputOn(rig);
  // There and back over three values makes five steps, as the turning point is not repeated. The
  // end of one cycle and the start of the next are both sent, which gives two 100s in a row in the
  // middle.
  const sweep::Result result =
      rig.run({.mode = Mode::FineTune, .values = {0.1, 0.2, 0.3}, .twoWay = true, .cycles = 2, .readings = {"power"}});
  ASSERT_EQ(result.end, sweep::End::Completed) << result.message;
  EXPECT_EQ(result.message, "sweep done: 10 steps");
  EXPECT_EQ(rig.written(REG_Ftf), (std::vector<int>{100, 200, 300, 200, 100, 100, 200, 300, 200, 100}));
  ASSERT_EQ(rig.steps.size(), 10u);
  ASSERT_EQ(rig.progress.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rig.steps[i].index, i);
    // Integer division: steps 0 to 4 belong to cycle 0 and steps 5 to 9 to cycle 1.
    EXPECT_EQ(rig.steps[i].cycle, i / 5);
    EXPECT_EQ(rig.progress[i].done, i + 1);
    EXPECT_EQ(rig.progress[i].total, 10);
    // The time left must be known from the first step on; it has to reach exactly 0 with the last.
    ASSERT_TRUE(rig.progress[i].left.has_value());
    if (i > 0) {
      EXPECT_GE(rig.steps[i].elapsed, rig.steps[i - 1].elapsed);
    }
  }
  EXPECT_EQ(rig.progress.back().left, 0ms);
}

TEST(SweepEngine, TheModesRuleForTheOutputRefusesAStartAndNothingIsWritten) {
  const struct {
    const char* name;
    void (*setUp)(Rig&);
    sweep::Plan plan;
    const char* says;
  } cases[] = {
      {"fine tune with the output off",
       [](Rig&) {},
       {.mode = Mode::FineTune, .values = {0.1}},
       "switch the output on first"},
      {"silk jump outside hush mode",
       [](Rig& rig) {
         // The same preparation with which a jump succeeds in the table of orders; only the mode
         // is changed afterwards, so nothing else can cause the refusal.
         hushWithTable(rig);
         rig.laser().setRegister(REG_Mode, 0);
       },
       {.mode = Mode::SilkJump, .values = {1}},
       "Silk Jump steps need the output on in hush mode"},
      {"power in hush mode",
       [](Rig& rig) {
         outputOn(rig);
         rig.laser().setRegister(REG_Mode, 2);
       },
       {.mode = Mode::Power, .values = {10}},
       "the power is not set in hush mode"},
      {"a plan outside the limits", outputOn, {.mode = Mode::FineTune, .values = {7}}, "is outside the laser's"},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.setUp(rig);
    // Counted after the set-up, whose table download may itself write to the laser. Only a change
    // from here on belongs to the refused start.
    const auto before = rig.link.writes().size();
    const sweep::Result result = rig.run(c.plan);
    EXPECT_EQ(result.end, sweep::End::Refused) << c.name;
    // The expected text is only a part of the message, so the wording around it is free to change.
    EXPECT_NE(result.message.find(c.says), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(rig.link.writes().size(), before) << c.name;
    EXPECT_TRUE(rig.steps.empty()) << c.name;
  }
}
