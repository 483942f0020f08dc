#pragma once
// What a sweep steps and how: its mode, its values (from start, stop and step, or a
// list), the dwell after each step, one way or there and back, the cycles, and the
// channels read at each step (keys of the laser's channel rows, measurement/Channels.h).
// A plan is checked against the laser the store describes before it runs (checkPlan);
// SweepEngine.h runs it. No Qt, no I/O.
//
// The modes and their units:
//
//   freq     the frequency (FCF1, FCF2) in GHz on the 0.1 GHz grid; the output is
//            switched off for the change and on again, as the Settings tab allows
//            a frequency only with the output off
//   channel  the channel (0x30), a whole number from 1, on the laser's grid; the output
//            is switched as for freq
//   ftf      the fine tune (0x62) in GHz on the 1 MHz grid, within +-FTFR, output on
//   silk     a channel of the LXTR700's downloaded Silk Jump table (0 to its count - 1),
//            output on in hush mode, as the SilkJump tab's jump
//   power    the power set point (0x31) in dBm on the 0.01 dBm grid, within OPSL..OPSH,
//            not in hush mode (the Settings tab hides the power there)

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {
class Parameters;
}

namespace lorvex::session::sweep {

enum class Mode { Frequency, Channel, FineTune, SilkJump, Power };

struct ModeInfo {
  Mode mode;
  const char* name;     // on command lines: "freq", "channel", "ftf", "silk", "power"
  const char* column;   // the stepped column of the CSV: "frequency", "channel", ...
  const char* unit;     // "GHz", "dBm", or "" for a channel number
  double resolution;    // the register's step in that unit: 0.1, 1, 0.001, 1, 0.01
  const char* caption;  // for a window: "Frequency", "Channel", "Fine tune (FTF)", ...
};

// Every mode, in the order above.
std::span<const ModeInfo> modes();
const ModeInfo& info(Mode mode);
// By name, in any case; none for a name no mode has.
std::optional<Mode> modeNamed(std::string_view name);

// The modes the laser the store describes allows, in modes()' order; none for a device
// that is no laser or whose limits identification has not stored. channel needs a grid
// (Grid not 0); silk a SilkJump tab (silkJumpTabShown) and a downloaded table
// (SilkJump_Count above 0).
std::vector<Mode> offeredModes(const Parameters& parameters);

// A sweep has at most this many steps (values x 2 for two-way x cycles).
inline constexpr std::size_t kMaxSteps = 100000;

struct Plan {
  Mode mode = Mode::FineTune;
  std::vector<double> values = {};         // one way, in the mode's unit, on its grid
  std::chrono::milliseconds dwell{0};      // after each step but the last, outside its transaction
  bool twoWay = false;                     // there and back: 1 2 3 2 1 (the far end once)
  int cycles = 1;                          // the whole way repeated: 1 2 3 2 1 1 2 3 2 1
  std::vector<std::string> readings = {};  // channel keys, read at each step in this order
};

// start, start + step, ... up to stop, each on the mode's grid; stop itself when it
// lies on the way (within half a grid step). `problem` says why there are none: a step
// of 0 or one that leads away from stop, or more than kMaxSteps values.
struct Values {
  std::vector<double> values;
  std::string problem;
};
Values stepValues(Mode mode, double start, double stop, double step);
// An explicit list, each value put on the mode's grid; `problem` for an empty list or
// one longer than kMaxSteps.
Values listValues(Mode mode, const std::vector<double>& values);

// One step in the order it runs.
struct StepAt {
  int index = 0;  // from 0 over the whole sweep
  int cycle = 0;  // from 0
  double value = 0;
};
std::vector<StepAt> stepOrder(const Plan& plan);

// The readings of a plan that names none: the laser's set (the data log's columns)
// without NOP.
std::vector<std::string> defaultReadings(const Parameters& parameters);

// Empty when the plan suits the laser the store describes; otherwise one line saying
// what does not (a mode it does not offer, a value outside its limits with the limits,
// a channel key it has not, no values, cycles below 1, too many steps).
std::string checkPlan(const Plan& plan, const Parameters& parameters);

// The plan in one line, for a file's comment block and a console line:
// "ftf from -1 to 1 GHz, 51 values, one-way, 1 cycle, dwell 0 s; reading power,lasertemp".
std::string describe(const Plan& plan);

}  // namespace lorvex::session::sweep
