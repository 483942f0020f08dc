/*
 * Turns the entries published in the simulator folder into a sorted port list, and finds out
 * whether a given port name leads to one of those terminals. The port-list entries are built on
 * the first lookup and the console names on the second. Nothing is kept between calls: each lookup
 * scans the folder again, so its answer holds for that moment only. On Windows both lookups find
 * nothing, so names pass through unmarked.
 */
#include "link/SimulatedPorts.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>

#include "link/SimPortFolder.h"
#endif

namespace lorvex {

std::string simulatedPortDescription(const std::string& profile) { return "lorvex-sim " + profile + " (simulated)"; }

std::vector<PortInfo> simulatedPortInfos(const std::string& folder) {
  std::vector<PortInfo> infos;
  for (const SimulatedPort& p : simulatedPorts(folder))
    infos.push_back({p.device, simulatedPortDescription(p.profile)});
  return infos;
}

std::string shownPortName(const std::string& port, const std::string& folder) {
  const auto profile = simulatedPortProfile(port, folder);
  return profile ? port + " (simulated " + *profile + ")" : port;
}

#ifdef _WIN32

// The simulator serves pseudo-terminals, which Windows does not have.
std::string simulatorFolder() { return {}; }
std::vector<SimulatedPort> simulatedPorts(const std::string&) { return {}; }
std::optional<std::string> simulatedPortProfile(const std::string&, const std::string&) { return std::nullopt; }

#else

namespace {

// Terminal numbers in numeric order: /dev/pts/9 before /dev/pts/10.
bool shorterFirst(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::string simulatorFolder() { return simfolder::defaultFolder(); }

std::vector<SimulatedPort> simulatedPorts(const std::string& folder) {
  std::vector<SimulatedPort> ports;
  for (simfolder::Entry& e : simfolder::scan(simfolder::openFolder(folder, false), false))
    ports.push_back({std::move(e.target), folder + "/" + e.name, std::move(e.profile)});
  std::sort(ports.begin(), ports.end(),
            [](const SimulatedPort& a, const SimulatedPort& b) { return shorterFirst(a.device, b.device); });
  return ports;
}

std::optional<std::string> simulatedPortProfile(const std::string& port, const std::string& folder) {
  if (port.empty()) return std::nullopt;
  // Bare names are under /dev, as when opening.
  const bool path = port.front() == '/' || port.starts_with("./") || port.starts_with("../");
  // "pts/7" becomes "/dev/pts/7", while "./x" stays relative to the working directory.
  const std::string device = path ? port : "/dev/" + port;
  struct stat st {};
  // stat follows symbolic links, so a published link yields the device and inode numbers of the
  // terminal behind it. The scan below compares that pair instead of names; anything but a
  // character device is turned away before the folder is read.
  if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  // The same node, whatever name led to it.
  for (simfolder::Entry& e : simfolder::scan(simfolder::openFolder(folder, false), false))
    if (e.dev == st.st_dev && e.ino == st.st_ino) return std::move(e.profile);
  return std::nullopt;
}

#endif

}  // namespace lorvex
