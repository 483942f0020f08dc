#pragma once
// What ends the console's loops and rests besides a stop: SHUTDOWN in the store. The
// console's core (CoreContext) wakes the registry on its write, so a rest that waits
// on it does not poll.

#include <functional>

#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

// The `ending` of a WorkerGroup whose loops end on SHUTDOWN.
inline std::function<bool()> shutdownEnding(const Parameters& parameters) {
  return [&parameters] { return parameters.Get_Parameter(keys::SHUTDOWN).isTrue(); };
}

}  // namespace lorvex
