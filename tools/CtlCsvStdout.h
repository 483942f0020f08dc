#pragma once
// While it lives, CSV records own standard output: every other line goes to stderr, the
// core's console lines (a data log that cannot be written, say) and the session's
// reports included, so stdout redirected into a file is a table and nothing else.
// `poll --csv` and `sweep` write their tables through it.

#include <cstdio>
#include <string>

namespace lorvex::ctl {

class CsvStdout {
 public:
  CsvStdout();
  ~CsvStdout();
  CsvStdout(const CsvStdout&) = delete;
  CsvStdout& operator=(const CsvStdout&) = delete;

  // Whole records, flushed at once: a reader that follows the file sees every row as it
  // comes. False when they could not be written (a full disk, a closed pipe).
  bool write(const std::string& text);

 private:
  std::FILE* table_ = nullptr;  // the former stdout; none when it could not be split off
};

}  // namespace lorvex::ctl
