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
//
// With a size cap (Rollover), a line that would take the file past it goes into a new
// file instead, which starts with the preamble again: the files one after another hold
// every line once, in order, none split between two. Nothing is deleted; a new file that
// cannot be made leaves the lines going into the current one.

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

// Where a LineWriter's lines go on past a size cap.
struct LogRollover {
  std::uint64_t capBytes = 0;  // 0: one file, however large
  // Writer thread: the path of the next file (a name of its own, never an existing file's).
  std::function<std::filesystem::path()> nextPath = {};
  // Writer thread: the log goes on from `from` in `to` now; or, with `error` set, `to`
  // could not be made and the lines go on into `from`. A failure is told once until a
  // new file is made.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& error)>
      onNewFile = {};
};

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
    std::filesystem::path path = {};  // the file it concerns
  };
  using StateSink = std::function<void(const State& state)>;

  using Rollover = LogRollover;
  // Makes the sink of a new file; null with `error` set when it cannot.
  using SinkOpener = std::function<std::unique_ptr<Sink>(const std::filesystem::path& path, std::string& error)>;

  // Creates (or replaces) the file; null with `error` set when it cannot. `preamble`
  // opens the file and every file after it (a CSV's comment block and header).
  static std::unique_ptr<LineWriter> create(const std::filesystem::path& path, const std::string& threadName,
                                            StateSink onState, std::string* error, std::string preamble = {},
                                            Rollover rollover = {});
  // The same over a sink of the caller's; `path` only names it, and `opener` makes the
  // files past the cap.
  static std::unique_ptr<LineWriter> create(std::unique_ptr<Sink> sink, const std::filesystem::path& path,
                                            const std::string& threadName, StateSink onState, std::string preamble = {},
                                            Rollover rollover = {}, SinkOpener opener = {});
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
  // The file the lines go into now.
  std::filesystem::path path() const;
  // The name of the writer thread, as the close protocol lists it.
  const std::string& threadName() const { return threadName_; }

 private:
  LineWriter(std::unique_ptr<Sink> sink, std::filesystem::path path, std::string threadName, StateSink onState,
             std::string preamble, Rollover rollover, SinkOpener opener);
  void run();
  // Writer thread: writes one batch, into as many files as the cap asks; returns how
  // many of its lines are in a file.
  std::size_t writeBatch(const std::string& batch, const std::vector<std::size_t>& ends, std::string& error);
  // Writer thread: writes the lines of `batch` from `begin` to `ends`' last into the
  // current file; returns how many of them are in it.
  std::size_t writeLines(const std::string& batch, std::size_t begin, const std::vector<std::size_t>& ends,
                         std::string& error);
  // Writer thread: a line of `length` bytes goes into a new file first.
  bool rollsOver(std::size_t length) const;
  // Writer thread: the current file ends and the next begins; false when it cannot be made.
  bool rollOver();

  // How long the writer gathers lines after the first of a batch before writing them:
  // a second, as long as a reader tailing the file waits without noticing.
  static constexpr std::chrono::milliseconds kGather{1000};

  std::unique_ptr<Sink> sink_;
  std::filesystem::path path_;  // guarded by mutex_: the writer changes it past the cap
  std::string threadName_;
  StateSink onState_;
  const std::string preamble_;
  const Rollover rollover_;
  const SinkOpener opener_;
  mutable std::mutex mutex_;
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
  std::uint64_t size_ = 0;   // bytes in the file
  bool torn_ = false;        // the file ends inside a line that could not be taken back
  bool headed_ = false;      // the file holds its preamble
  bool lined_ = false;       // the file holds a line after its preamble
  bool rollFailed_ = false;  // the last new file could not be made
  bool failed_ = false;
  std::uint64_t lost_ = 0;
  std::thread thread_;
};

}  // namespace lorvex
