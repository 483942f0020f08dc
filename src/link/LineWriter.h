#pragma once
// Appends lines to a log file from a thread of its own, so that a slow disk or
// network share never holds up a register request. Lines reach the file in order
// within kGather, gathered into one write: a connected laser's requests then cost one
// write a second instead of one each. flush() and the destructor do not wait.
//
// A line (one append) reaches the file whole or not at all: a write that a full disk
// cuts short is taken back to the last whole line, and should that fail the next
// line starts on a line of its own. Lines that could not be written are dropped and
// counted; the writer tells when writing stops and when it works again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lorvex {

class LineWriter {
 public:
  // Where the lines go: the file, or a stand-in of a test.
  class Sink {
   public:
    virtual ~Sink() = default;
    // Appends `size` bytes; returns how many reached the file, fewer only with `error` set.
    virtual std::size_t write(const char* data, std::size_t size, std::string& error) = 0;
    // Cuts the file back to its first `size` bytes; false when it cannot.
    virtual bool truncate(std::uint64_t size) = 0;
  };

  // A change of state: writing stopped (`error` says why), or works again after
  // `lost` lines were dropped.
  struct State {
    bool writing = true;
    std::string error;
    std::uint64_t lost = 0;
  };
  using StateSink = std::function<void(const State& state)>;

  // Creates (or replaces) the file; null with `error` set when it cannot.
  static std::unique_ptr<LineWriter> create(const std::filesystem::path& path, const std::string& threadName,
                                            StateSink onState, std::string* error);
  // The same over a sink of the caller's; `path` only names it.
  static std::unique_ptr<LineWriter> create(std::unique_ptr<Sink> sink, const std::filesystem::path& path,
                                            const std::string& threadName, StateSink onState);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues one line; `line` carries its own line end (leading or trailing).
  void append(std::string_view line);
  // Returns once every line appended so far is written or dropped.
  void flush();
  // The same, but gives up after `limit` (a disk that hangs must not hold up the
  // caller for ever); true when every line is dealt with.
  bool flush(std::chrono::milliseconds limit);
  const std::filesystem::path& path() const { return path_; }
  // The name of the writer thread, as the close protocol lists it.
  const std::string& threadName() const { return threadName_; }

 private:
  LineWriter(std::unique_ptr<Sink> sink, std::filesystem::path path, std::string threadName, StateSink onState);
  void run();
  // Writer thread: writes one batch; returns how many of its lines are in the file.
  std::size_t writeBatch(const std::string& batch, const std::vector<std::size_t>& ends, std::string& error);

  // How long the writer gathers lines after the first of a batch before writing them:
  // a second, as long as a reader tailing the file waits without noticing.
  static constexpr std::chrono::milliseconds kGather{1000};

  std::unique_ptr<Sink> sink_;
  std::filesystem::path path_;
  std::string threadName_;
  StateSink onState_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::string pending_;
  std::vector<std::size_t> ends_;  // where each pending line ends in pending_
  std::uint64_t appended_ = 0;
  std::uint64_t done_ = 0;
  bool idle_ = false;
  int flushes_ = 0;  // callers waiting in flush(): the batch goes out at once
  bool stop_ = false;
  // Writer thread only.
  std::uint64_t size_ = 0;  // bytes in the file
  bool torn_ = false;       // the file ends inside a line that could not be taken back
  bool failed_ = false;
  std::uint64_t lost_ = 0;
  std::thread thread_;
};

}  // namespace lorvex
