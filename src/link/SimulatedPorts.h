#pragma once
// Ports served by lorvex-sim: the simulator publishes each in a per-user folder, so a
// console can mark them and an operator (or a screenshot) never takes one for hardware.

#include <optional>
#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace lorvex {

struct SimulatedPort {
  std::string device;   // the terminal the simulator serves, e.g. /dev/pts/7
  std::string link;     // the name it is published under
  std::string profile;  // the simulator's profile, e.g. "laser", "icr40"
};

// The folder lorvex-sim publishes in for this user ($LORVEX_SIM_DIR, else
// $XDG_RUNTIME_DIR/lorvex-sim, else /tmp/lorvex-sim-<uid>); empty on Windows.
std::string simulatorFolder();

// The live ports published in `folder`, in name order; stale entries and a folder
// that is not a private one of this user give nothing.
std::vector<SimulatedPort> simulatedPorts(const std::string& folder = simulatorFolder());

// The same as port-list entries ("lorvex-sim laser (simulated)").
std::vector<PortInfo> simulatedPortInfos(const std::string& folder = simulatorFolder());

// The profile of the simulator serving `port` (a path, a bare name such as pts/7, or
// the published link: whatever names the same terminal), or nullopt for anything else.
std::optional<std::string> simulatedPortProfile(const std::string& port, const std::string& folder = simulatorFolder());

// The description of a simulated port in a port list.
std::string simulatedPortDescription(const std::string& profile);

// `port` as the console shows it: "/dev/pts/7 (simulated laser)" for a simulator's
// port, the name unchanged for any other.
std::string shownPortName(const std::string& port, const std::string& folder = simulatorFolder());

}  // namespace lorvex
