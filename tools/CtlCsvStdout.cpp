#include "CtlCsvStdout.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lorvex::ctl {

namespace {

#ifdef _WIN32
int fdOf(std::FILE* f) { return _fileno(f); }
int dupFd(int fd) { return _dup(fd); }
int dup2Fd(int from, int to) { return _dup2(from, to); }
std::FILE* openFd(int fd) { return _fdopen(fd, "w"); }
void closeFd(int fd) { _close(fd); }
#else
int fdOf(std::FILE* f) { return fileno(f); }
int dupFd(int fd) { return dup(fd); }
int dup2Fd(int from, int to) { return dup2(from, to); }
std::FILE* openFd(int fd) { return fdopen(fd, "w"); }
void closeFd(int fd) { close(fd); }
#endif

}  // namespace

CsvStdout::CsvStdout() {
  std::fflush(stdout);
  const int fd = dupFd(fdOf(stdout));
  if (fd < 0) return;
  table_ = openFd(fd);
  if (!table_) {
    closeFd(fd);
    return;
  }
  if (dup2Fd(fdOf(stderr), fdOf(stdout)) < 0) {
    std::fclose(table_);
    table_ = nullptr;
    return;
  }
  // Unbuffered, as stderr is: the lines keep their order on the terminal.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

CsvStdout::~CsvStdout() {
  if (!table_) return;
  std::fflush(stdout);
  std::fflush(table_);
  dup2Fd(fdOf(table_), fdOf(stdout));
  std::fclose(table_);
}

bool CsvStdout::write(const std::string& text) {
  std::FILE* out = table_ ? table_ : stdout;
  const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fflush(out) == 0 && whole;
}

}  // namespace lorvex::ctl
