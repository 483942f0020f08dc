#pragma once
// Appends lines to a log file from a thread of its own, so that a slow disk or
// network share never holds up a register request. Lines reach the file in order
// within kGather, gathered into one write: a connected laser's requests then cost a
// few writes a second instead of one each. flush() and the destructor do not wait.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lorvex {

class LineWriter {
 public:
  using ErrorSink = std::function<void(const std::string& message)>;

  // Creates (or replaces) the file; null with `error` set when it cannot.
  static std::unique_ptr<LineWriter> create(const std::filesystem::path& path, const std::string& threadName,
                                            ErrorSink onError, std::string* error);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues one line; `line` carries its own line end.
  void append(const std::string& line);
  // Returns once every line appended so far is in the file.
  void flush();
  // The same, but gives up after `limit` (a disk that hangs must not hold up the
  // caller for ever); true when every line is in the file.
  bool flush(std::chrono::milliseconds limit);
  const std::filesystem::path& path() const { return path_; }
  // The name of the writer thread, as the close protocol lists it.
  const std::string& threadName() const { return threadName_; }

 private:
  LineWriter(std::FILE* file, std::filesystem::path path, std::string threadName, ErrorSink onError);
  void run();

  // How long the writer gathers lines after the first of a batch before writing them.
  static constexpr std::chrono::milliseconds kGather{200};

  std::FILE* file_;
  std::filesystem::path path_;
  std::string threadName_;
  ErrorSink onError_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::string pending_;
  std::uint64_t appended_ = 0;
  std::uint64_t done_ = 0;
  bool idle_ = false;
  int flushes_ = 0;  // callers waiting in flush(): the batch goes out at once
  bool stop_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace lorvex
