#pragma once
// What /proc tells of a process and of this process's threads: CPU seconds (user and
// system) and the resident set.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lorvex::bench {

namespace detail {

inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// utime + stime of a stat file, in seconds; nothing when it cannot be read.
inline std::optional<double> statCpuSeconds(const std::filesystem::path& stat) {
  const std::string text = readText(stat);
  // The name in parentheses may hold blanks: the fields start after its last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  // From the state (3rd field) on: utime and stime are the 14th and 15th.
  if (f.size() < 13) return std::nullopt;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace detail

// CPU seconds a process has used; nothing once it has gone.
inline std::optional<double> processCpuSeconds(pid_t pid) {
  return detail::statCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

// Resident set of a process in MB (VmRSS); nothing once it has gone.
inline std::optional<double> residentMegabytes(pid_t pid) {
  std::istringstream in(detail::readText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    std::istringstream value(line.substr(6));
    double kb = 0;
    if (value >> kb) return kb / 1024.0;
  }
  return std::nullopt;
}

// CPU seconds of the thread of this process named `name` (as the kernel keeps it: its
// first 15 characters); nothing when no thread has that name. Nanoseconds from
// schedstat where the kernel keeps them, else clock ticks from stat.
inline std::optional<double> namedThreadCpuSeconds(const std::string& name) {
  const std::string wanted = name.substr(0, 15);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm = detail::readText(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != wanted) continue;
    std::istringstream sched(detail::readText(task.path() / "schedstat"));
    double ns = 0;
    if (sched >> ns) return ns * 1e-9;
    return detail::statCpuSeconds(task.path() / "stat");
  }
  return std::nullopt;
}

}  // namespace lorvex::bench
