/*
 * Turns the current port listing and the hand-named ports into menu entries, returned only when
 * the merge changes the list. One mutex guards the named ports, the merged list and the
 * descriptions; set_portoptions takes it twice, briefly.
 */
#include "session/PortFollower.h"

#include <algorithm>

#include "session/ConnectionLogic.h"
#include "session/CoreContext.h"

namespace lorvex::session {

void PortFollower::addNamed(const std::string& port) {
  if (port.empty()) return;
  std::lock_guard lock(mutex_);
  if (std::find(namedPorts_.begin(), namedPorts_.end(), port) == namedPorts_.end()) namedPorts_.push_back(port);
}

std::optional<std::vector<PortEntry>> PortFollower::set_portoptions() {
  // Listing and looking for files take time: outside the lock.
  const std::vector<PortInfo> listed = ctx_.listPorts ? ctx_.listPorts() : std::vector<PortInfo>{};
  std::vector<std::string> named;
  {
    // The copy lets portExists run unlocked; a port that addNamed adds meanwhile waits for the
    // next call.
    std::lock_guard lock(mutex_);
    named = namedPorts_;
  }
  std::vector<std::string> present;
  for (const std::string& name : named)
    if (ctx_.portExists && ctx_.portExists(name)) present.push_back(name);
  const std::vector<std::string> fresh = connection::qualifyingPorts(listed, present, ctx_.portNaming);

  std::lock_guard lock(mutex_);
  // Stored before the early return below, so a description that changes alone gives no entries now
  // but shows with the next list change.
  for (const PortInfo& info : listed)
    descriptions_[connection::portName(info.device, ctx_.portNaming)] = info.description;
  if (!connection::mergePortOptions(portoptions_, fresh)) return std::nullopt;
  std::vector<PortEntry> entries;
  for (const std::string& name : portoptions_) {
    std::string shown = name;
    const auto d = descriptions_.find(name);
    if (d != descriptions_.end() && !d->second.empty() && d->second != name) shown += "  -  " + d->second;
    entries.push_back({name, shown});
  }
  return entries;
}

}  // namespace lorvex::session
