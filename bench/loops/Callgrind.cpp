/*
 * Measures a loop's cost in instructions by running the benchmark binary again under callgrind in
 * a child process. The child's printed transaction count and callgrind's output file in a
 * temporary folder are both needed: the quotient is returned only when the count matches the
 * request and a total was found.
 */
#include "Callgrind.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lorvex::bench {

namespace {

// The "totals:" (or "summary:") line of a callgrind output file: the collected Ir.
std::optional<double> collectedIr(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::optional<double> summary;
  for (std::string line; std::getline(in, line);) {
    for (const char* key : {"totals:", "summary:"}) {
      if (line.rfind(key, 0) != 0) continue;
      std::istringstream value(line.substr(std::string(key).size()));
      double ir = 0;
      if (value >> ir) summary = ir;
    }
  }
  return summary;
}

}  // namespace

std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry, as in "/bin::/usr/bin", is passed over, although a shell would take it for
    // the current folder.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<double> instructionsPerTransaction(const std::string& valgrind, const std::string& self, Loop loop,
                                                 long n, std::string& error) {
  const auto dir = std::filesystem::temp_directory_path() / ("lorvex-callgrind-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // One file per thread: the loop runs on the first, the main thread.
  const auto out = dir / "callgrind.out";
  // Collection starts off and is toggled on entering and leaving the matching function; stderr
  // joins stdout so that valgrind's messages reach the error text.
  const std::string cmd = "'" + valgrind + "' --tool=callgrind --collect-atstart=no --separate-threads=yes" +
                          " '--toggle-collect=*countedTransactions*' --callgrind-out-file='" + out.string() + "' '" +
                          self + "' --callgrind " + loopName(loop) + " " + std::to_string(n) + " 2>&1";
  std::string output;
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, got);
    pclose(p);
  }
  long done = 0;
  const auto at = output.find("counted ");
  // Skips the 8 characters of "counted ", so "counted 500" gives 500; without the marker done
  // stays 0.
  if (at != std::string::npos) done = std::atol(output.c_str() + at + 8);
  // With separate threads callgrind appends the thread number to the file name; this must be read
  // before the folder is removed.
  const std::optional<double> ir = collectedIr(out.string() + "-01");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (done != n || !ir) {
    error = "the callgrind run of " + std::string(loopName(loop)) + " failed:\n" + output;
    return std::nullopt;
  }
  return *ir / static_cast<double>(n);
}

}  // namespace lorvex::bench
