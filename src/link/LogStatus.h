#pragma once
// What the operator is told about the log files, for the window's status line: for
// each log that failed during the run, that it stopped and why, or that it resumed.
// The logs report from their writer threads and from the request path; the
// listener is called there, in the order of the reports.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lorvex {

class LogStatus {
 public:
  using Listener = std::function<void(const std::string& text)>;

  // The line of the log `what` ("COMS log file", "data log file") is now `line`.
  void report(const std::string& what, const std::string& line);
  // One line per log that ever failed, in the order they first did; empty while none has.
  std::string text() const;
  // Called with text() after every report; null for none. A listener being called
  // when it is replaced has returned by then.
  void setListener(Listener listener);

  static std::string stoppedCreating(const std::string& what, const std::filesystem::path& path,
                                     const std::string& error);
  static std::string stoppedWriting(const std::string& what, const std::filesystem::path& path,
                                    const std::string& error);
  static std::string created(const std::string& what, const std::filesystem::path& path);
  static std::string writtenAgain(const std::string& what, const std::filesystem::path& path, std::uint64_t lost);

  // A log going on in a new file past its size cap, as LineWriter::Rollover's onNewFile
  // tells it: the console hears of every new file, the status line of one that could not
  // be made and of the next that could. `status` may be null.
  using NewFileTeller =
      std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& error)>;
  static NewFileTeller newFileTeller(LogStatus* status, std::string what, Listener console);
  static std::string continued(const std::string& what, const std::filesystem::path& from,
                               const std::filesystem::path& to);
  static std::string notContinued(const std::string& what, const std::filesystem::path& from,
                                  const std::filesystem::path& to, const std::string& error);

 private:
  std::string textLocked() const;

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
  Listener listener_;
};

}  // namespace lorvex
