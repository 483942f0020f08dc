#pragma once
// The console's core objects, wired once for one lorvexctl run.

#include <optional>
#include <string>

#include "session/ConnectSequence.h"
#include "session/CoreContext.h"

namespace lorvex::ctl {

struct CtlSession : session::CoreContext {
  // Names relative to the working directory (Logfiles/...), as a script gave them.
  CtlSession();

  // Opens `port`: at exactly `baud` when given, else with discovery; through a chassis
  // when `chassis` (probing for it first). Prints the outcome; false on failure.
  bool open(const std::string& port, std::optional<int> baud, bool chassis, bool verbose);

  // The window's connect sequence on this thread, as far as `reach`, through a chassis
  // when `chassis`. Prints what open() prints: failures always, the link when `verbose`.
  session::ConnectResult connect(const std::string& port, bool chassis, session::ConnectSequence::Reach reach,
                                 bool verbose);
};

}  // namespace lorvex::ctl
