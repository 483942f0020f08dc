// A worker's pauses end on its owner's stop and on the console's, and the owner going
// away waits for its threads instead of leaving them on freed memory.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "TempDir.h"
#include "WaitUntil.h"
#include "session/CoreContext.h"
#include "state/ParameterKeys.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

namespace {

using namespace std::chrono_literals;
using lorvex::testing::waitUntil;

constexpr auto kForever = std::chrono::hours(1);

TEST(WorkerGroup, APauseEndsOnEitherStop) {
  struct Case {
    const char* what;
    bool console;  // the console's stop rather than the group's own
  } cases[] = {{"the group's stop", false}, {"the console's stop", true}};
  for (const Case& c : cases) {
    lorvex::ThreadRegistry threads;
    lorvex::WorkerGroup group(threads);
    std::atomic<int> result{-1};
    std::atomic<bool> pausing{false};
    group.start("Pauser", [&] {
      pausing = true;
      result = group.pause(kForever) ? 1 : 0;
    });
    ASSERT_TRUE(waitUntil([&] { return pausing.load(); })) << c.what;
    c.console ? threads.requestStop() : group.stop();
    ASSERT_TRUE(group.waitIdle(30s)) << c.what;
    EXPECT_EQ(result, 0) << c.what << ": a stopped pause reports it";
    EXPECT_TRUE(group.stopped()) << c.what;
    // Every later pause ends at once.
    EXPECT_FALSE(group.pause(kForever)) << c.what;
    EXPECT_TRUE(waitUntil([&] { return threads.living().empty(); })) << c.what;
  }
}

TEST(WorkerGroup, WaitForEndsOnItsConditionTheLimitOrAStop) {
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup group(threads);
  std::atomic<bool> flag{false};
  std::atomic<int> result{-1};
  group.start("Waiter", [&] { result = group.waitFor(kForever, 1ms, [&] { return flag.load(); }) ? 1 : 0; });
  flag = true;
  ASSERT_TRUE(group.waitIdle(30s));
  EXPECT_EQ(result, 1);

  EXPECT_FALSE(group.waitFor(1ms, 1ms, [] { return false; })) << "the limit";
  EXPECT_TRUE(group.waitFor(0ms, 1ms, [] { return true; })) << "a condition that already holds";

  flag = false;
  result = -1;
  group.start("Waiter", [&] { result = group.waitFor(kForever, kForever, [&] { return flag.load(); }) ? 1 : 0; });
  group.stop();
  ASSERT_TRUE(group.waitIdle(30s));
  EXPECT_EQ(result, 0) << "a stop ends the wait even between two looks at the condition";
}

// The wait that does not poll looks at its condition again on every wake of the
// registry, and otherwise ends like the polling one.
TEST(WorkerGroup, WaitForWithoutPollingLooksAgainOnEveryWake) {
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup group(threads);
  std::atomic<bool> flag{false};
  std::atomic<int> looks{0};
  std::atomic<int> result{-1};
  group.start("Waiter", [&] {
    result = group.waitFor(kForever,
                           [&] {
                             ++looks;
                             return flag.load();
                           })
                 ? 1
                 : 0;
  });
  ASSERT_TRUE(waitUntil([&] { return looks.load() >= 1; }));
  threads.wakeAll();  // a wake while the condition is still false: the wait goes on
  flag = true;
  threads.wakeAll();
  ASSERT_TRUE(group.waitIdle(30s));
  EXPECT_EQ(result, 1);

  EXPECT_FALSE(group.waitFor(1ms, [] { return false; })) << "the limit";
  EXPECT_TRUE(group.waitFor(0ms, [] { return true; })) << "a condition that already holds";

  flag = false;
  result = -1;
  group.start("Waiter", [&] { result = group.waitFor(kForever, [&] { return flag.load(); }) ? 1 : 0; });
  group.stop();
  ASSERT_TRUE(group.waitIdle(30s));
  EXPECT_EQ(result, 0) << "a stop ends the wait";
}

// In the console's core a write of SHUTDOWN wakes the loops' waits, which look at it
// only when woken: raised alone, it ends a wait of an hour.
TEST(WorkerGroup, ShutdownWrittenInTheCoreEndsAWaitThatDoesNotPoll) {
  lorvex::testing::TempDir dir;
  lorvex::session::CoreContext ctx(dir.path());
  lorvex::WorkerGroup group(ctx.threads);
  std::atomic<bool> waiting{false};
  std::atomic<int> result{-1};
  group.start("Loop", [&] {
    waiting = true;
    result =
        group.waitFor(kForever, [&] { return ctx.parameters.Get_Parameter(lorvex::keys::SHUTDOWN).isTrue(); }) ? 1 : 0;
  });
  ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
  ctx.parameters.Add_Parameter(lorvex::keys::SHUTDOWN, true);
  ASSERT_TRUE(group.waitIdle(30s)) << "the wait did not end on SHUTDOWN";
  EXPECT_EQ(result, 1);
}

// Every loop of the console: passes at its period, and SHUTDOWN (or a stop) ends it
// within the period it is resting in, before the next pass, and with the farewell.
TEST(WorkerGroup, ALoopPassesUntilShutdownOrAStopEndsItsRest) {
  for (const bool byShutdown : {true, false}) {
    SCOPED_TRACE(byShutdown ? "SHUTDOWN" : "stop");
    lorvex::testing::TempDir dir;
    lorvex::session::CoreContext ctx(dir.path());
    lorvex::WorkerGroup group(ctx.threads,
                              [&] { return ctx.parameters.Get_Parameter(lorvex::keys::SHUTDOWN).isTrue(); });
    std::atomic<int> passes{0};
    group.loop(
        "Loop", {0ms, kForever}, [&] { ++passes; }, "");
    ASSERT_TRUE(waitUntil([&] { return passes.load() == 1; }));
    if (byShutdown) ctx.parameters.Add_Parameter(lorvex::keys::SHUTDOWN, true);
    else group.stop();
    ASSERT_TRUE(group.waitIdle(30s)) << "the loop's rest did not end";
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(group.ending());
    EXPECT_FALSE(group.rest(kForever)) << "a rest after the end returns at once";
  }
}

TEST(WorkerGroup, ALoopEndedDuringItsStartDelayMakesNoPass) {
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup group(threads);
  std::atomic<int> passes{0};
  group.loop(
      "Loop", {kForever, 0ms}, [&] { ++passes; }, "");
  group.stop();
  ASSERT_TRUE(group.waitIdle(30s));
  EXPECT_EQ(passes, 0);
}

// A loop's work wanted now ("due") cuts its rest short, the start delay's and the
// period's: it is looked at on every wake, and a wake while it is false changes nothing.
TEST(WorkerGroup, WorkThatIsDueRunsTheNextPassAtOnce) {
  for (const bool inStartDelay : {true, false}) {
    SCOPED_TRACE(inStartDelay ? "start delay" : "period");
    lorvex::ThreadRegistry threads;
    lorvex::WorkerGroup group(threads);
    std::atomic<bool> wanted{false};
    std::atomic<int> passes{0};
    std::atomic<int> looks{0};
    group.loop(
        "Loop", {inStartDelay ? kForever : 0ms, kForever},
        [&] {
          ++passes;
          wanted = false;  // the pass does the work
        },
        "",
        [&] {
          ++looks;
          return wanted.load();
        });
    if (!inStartDelay) {
      ASSERT_TRUE(waitUntil([&] { return passes.load() == 1; }));
    }
    const int before = passes;
    ASSERT_TRUE(waitUntil([&] { return looks.load() >= 1; }));
    const int looked = looks;
    threads.wakeAll();
    ASSERT_TRUE(waitUntil([&] { return looks.load() > looked; }));
    EXPECT_EQ(passes, before) << "a wake without work due is no pass";
    wanted = true;
    threads.wakeAll();
    ASSERT_TRUE(waitUntil([&] { return passes.load() == before + 1; })) << "the due pass did not come";
    group.stop();
    ASSERT_TRUE(group.waitIdle(30s));
    EXPECT_EQ(passes, before + 1);
  }
}

TEST(WorkerGroup, GoingAwayWaitsForTheThreads) {
  lorvex::ThreadRegistry threads;
  auto group = std::make_unique<lorvex::WorkerGroup>(threads);
  std::atomic<bool> pausing{false};
  std::atomic<bool> finished{false};
  group->start("Loop", [&, g = group.get()] {
    pausing = true;
    while (g->pause(kForever)) {
    }
    finished = true;
  });
  ASSERT_TRUE(waitUntil([&] { return pausing.load(); }));
  group.reset();
  EXPECT_TRUE(finished) << "the thread returned before its group was gone";
  EXPECT_TRUE(waitUntil([&] { return threads.living().empty(); }));
}

}  // namespace
