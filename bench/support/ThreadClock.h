#pragma once
// CPU time of the calling thread (user and system), which the pty's wake-up latency
// and the other processes on the machine leave out, unlike the wall clock.

#include <time.h>

namespace lorvex::bench {

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace lorvex::bench
