#pragma once
// Keeps the calling thread, and the threads and processes it starts later, on chosen
// CPUs. The link benchmark runs its loops on one CPU and the simulator on another: the
// simulator then never takes the loop's CPU between a request's last byte and the
// loop's read, so every loop meets the same pattern of system calls (the read finds
// nothing, the poll waits, the reply comes), and the loop's CPU time measures its own work.

#include <sched.h>

#include <vector>

namespace lorvex::bench {

// The CPUs the calling thread may run on, lowest first; empty when the mask cannot be read.
inline std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
  return out;
}

inline bool allowCpus(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    CPU_SET(cpu, &set);
  }
  return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

inline bool pinToCpu(int cpu) { return allowCpus({cpu}); }

}  // namespace lorvex::bench
