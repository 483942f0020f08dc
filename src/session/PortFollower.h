#pragma once
// Follows the machine's serial ports for the port menu: the listed ports that
// qualify, ports named by hand (command line, configuration, typed) while they
// exist, a description a person recognises beside each, merged into the shown order.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::session {

struct CoreContext;

struct PortEntry {
  std::string device;
  std::string shown;  // the device and its description
};

class PortFollower {
 public:
  explicit PortFollower(CoreContext& ctx) : ctx_(ctx) {}

  // A port named by hand, offered while it exists even where the listing does not
  // show it (pseudo-terminals). Named twice, it is kept once.
  void addNamed(const std::string& port);

  // Lists the ports now: the menu's entries when the shown list changed, else none.
  std::optional<std::vector<PortEntry>> set_portoptions();

 private:
  CoreContext& ctx_;
  mutable std::mutex mutex_;
  std::vector<std::string> portoptions_{"Null"};
  std::vector<std::string> namedPorts_;
  std::map<std::string, std::string> descriptions_;
};

}  // namespace lorvex::session
