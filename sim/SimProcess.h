#pragma once
// Runs lorvex-sim as a child process (tests and benchmarks that want the real
// executable): reads its "PORT <path>" line, sends it run-time commands, stops it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace sim {

class SimProcess {
 public:
  // `args` follow the executable; --stdin-control is added so commands work. The port
  // is published as a simulator's only when `args` name a folder with --publish-dir:
  // a test's simulators stay out of the user's folder, where consoles and other tests
  // running at the same time would list them.
  SimProcess(const std::string& executable, const std::vector<std::string>& args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& port() const { return port_; }
  // One command line (see lorvex-sim --help), e.g. "silent 1".
  void command(const std::string& line);
  // Ends the simulator and waits for it; the port disappears.
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string port_;
};

}  // namespace sim
