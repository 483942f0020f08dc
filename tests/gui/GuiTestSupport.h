#pragma once
// Helpers for the window's tests: running posted changes, waiting for a condition,
// and ending the loops before the objects they use go away.

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "AppContext.h"
#include "session/StartupParameters.h"  // the window's tests start from the console's start-up values
#include "state/ParameterKeys.h"

namespace lorvex::testing {

// Runs the changes posted to the GUI thread so far.
inline void runPosted() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Processes GUI events until `done` holds or `limit` passes; the final answer of `done`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    runPosted();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runPosted();
  return done();
}

// Raises SHUTDOWN alone and waits for every registered thread to end: each loop must
// notice the flag itself, at its next look.
inline bool endLoopsOnShutdown(gui::AppContext& ctx, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  ctx.parameters.Add_Parameter(keys::SHUTDOWN, true);
  return waitFor([&] { return ctx.threads.living().empty(); }, limit);
}

// Ends the loops as the window's close does: SHUTDOWN and the console's stop, which
// cuts every pause short, so a teardown does not sit out a watchdog period.
inline bool endLoops(gui::AppContext& ctx, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  ctx.parameters.Add_Parameter(keys::SHUTDOWN, true);
  ctx.threads.requestStop();
  return waitFor([&] { return ctx.threads.living().empty(); }, limit);
}

}  // namespace lorvex::testing
