/*
 * Prints whole lines by holding one lock across the text, its newline and the flush.
 */
#include "state/Console.h"

#include <cstdio>
#include <mutex>

namespace lorvex {

void consoleLine(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace lorvex
