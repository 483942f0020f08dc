#pragma once
// Link opening by discovery, timed against the waits it cannot avoid.

#include <string>
#include <vector>

namespace lorvex::bench {

// The waits of a discovery from the requested rate 9600 to a laser at `laserRate`
// (0: nothing answers), as ITLAComms::connectDirect runs it: the requested rate, then
// every rate of kProbeRates up to the laser's, two read time-outs (NOP and OOP) for
// each one that fails; each move to the next rate a reopening, woken by up to five
// zero bytes 10 ms apart, which end after the fourth zero's pause when a laser at the
// new rate takes the four zeros as a NOP frame and answers.
struct OpeningFloor {
  int failedRates = 0;
  int reopenings = 0;
  double seconds = 0;
  std::string how;  // the sum, for the report
};
OpeningFloor openingFloor(int laserRate);

// Seconds ITLARouting::ITLAConnect takes on a simulator started with `simArgs`.
double openSeconds(const std::vector<std::string>& simArgs, bool& opened);

}  // namespace lorvex::bench
