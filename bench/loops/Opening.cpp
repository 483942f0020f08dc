/*
 * Computes the least time discovery must spend waiting for a laser at a given rate, and times a
 * real opening on a simulator to set beside it. The first is arithmetic on the rate's place in
 * kProbeRates; the second builds the whole router stack afresh for each call.
 */
#include "Opening.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "SimProcess.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"

namespace lorvex::bench {

namespace {
// As ITLAConnect.cpp has them.
constexpr double kReadTimeout = 0.25;
constexpr double kZeroGap = 0.010;
constexpr int kWakeZeros = 5;
constexpr int kFrameBytes = 4;
}  // namespace

OpeningFloor openingFloor(int laserRate) {
  const auto& rates = ITLAComms::kProbeRates;
  const auto at = std::find(rates.begin(), rates.end(), laserRate);
  const bool answers = at != rates.end();
  // The rates tried after the requested one, up to and with the laser's.
  const int walked = answers ? static_cast<int>(at - rates.begin()) + 1 : static_cast<int>(rates.size());
  OpeningFloor f;
  // The leading 1 is the requested rate. For a laser third in the list, walked is 3: 3 failed
  // rates x 0.5 s, 2 silent wakes x 50 ms and one answered wake of 40 ms make 1.64 s.
  f.failedRates = 1 + (answers ? walked - 1 : walked);
  f.reopenings = walked;
  const int silentWakes = answers ? walked - 1 : walked;
  const double probe = 2 * kReadTimeout;
  const double wake = kWakeZeros * kZeroGap;
  // An answering laser ends the wake after four zeros, a whole frame, so this one costs 40 ms
  // instead of 50.
  const double answeredWake = answers ? kFrameBytes * kZeroGap : 0;
  f.seconds = f.failedRates * probe + silentWakes * wake + answeredWake;
  char how[160];
  if (answers) {
    std::snprintf(how, sizeof how, "%d failed rates x 2 x %.2f s + %d reopenings: %d x %.0f ms + 1 x %.0f ms",
                  f.failedRates, kReadTimeout, f.reopenings, silentWakes, wake * 1e3, answeredWake * 1e3);
  } else {
    std::snprintf(how, sizeof how, "%d failed rates x 2 x %.2f s + %d reopenings x %.0f ms", f.failedRates,
                  kReadTimeout, f.reopenings, wake * 1e3);
  }
  f.how = how;
  return f;
}

double openSeconds(const std::vector<std::string>& simArgs, bool& opened) {
  sim::SimProcess sim(LORVEX_SIM_EXE, simArgs);
  Parameters parameters;
  ParameterLinkContext context(parameters);
  CommunicationLog log(context, std::filesystem::temp_directory_path());
  ITLAComms comms(log, context);
  SCPI scpi;
  ITLARouting router(comms, scpi, context);
  // The clock starts after the simulator and the router stack are up, so only the connection
  // attempt is timed, whether it succeeds or not.
  const auto start = std::chrono::steady_clock::now();
  opened = router.ITLAConnect(sim.port());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  router.ITLADisconnect();
  return took;
}

}  // namespace lorvex::bench
