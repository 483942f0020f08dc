#include "link/LineWriter.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#ifdef __linux__
#include <pthread.h>
#endif

namespace lorvex {

namespace {

#ifdef _WIN32
// Windows reports a file standing where a folder of the path should be as a missing path
// (ENOENT): "No such file or directory" for a Logfiles that is there, only no folder. The
// nearest part of the path that exists tells which it is.
std::string openProblem(const std::filesystem::path& path, int code) {
  if (code == ENOENT) {
    for (auto p = path.parent_path(); !p.empty(); p = p.parent_path()) {
      std::error_code ec;
      const auto status = std::filesystem::status(p, ec);
      if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status)) return std::strerror(ENOTDIR);
        break;
      }
      if (p == p.root_path()) break;
    }
  }
  return std::strerror(code);
}
#else
std::string openProblem(const std::filesystem::path&, int code) { return std::strerror(code); }
#endif

// The file through the system's own calls: stdio would keep bytes of its own, and
// the count of bytes that reached the file is what a torn line is taken back by.
class FileSink final : public LineWriter::Sink {
 public:
  // `fresh`: only a file that does not exist yet, so that no file is ever replaced.
  static std::unique_ptr<FileSink> open(const std::filesystem::path& path, std::string* error, bool fresh = false) {
    // Appending: after a cut the next write lands at the new end by itself.
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | (fresh ? _O_EXCL : _O_TRUNC) | _O_APPEND | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (fresh ? O_EXCL : O_TRUNC) | O_APPEND | O_CLOEXEC, 0644);
#endif
    if (fd < 0) {
      if (error) *error = openProblem(path, errno);
      return nullptr;
    }
    return std::unique_ptr<FileSink>(new FileSink(fd));
  }
  ~FileSink() override {
#ifdef _WIN32
    ::_close(fd_);
#else
    ::close(fd_);
#endif
  }

  std::size_t write(const char* data, std::size_t size, std::string& error) override {
    std::size_t done = 0;
    while (done < size) {
      const std::size_t chunk = std::min<std::size_t>(size - done, INT_MAX);
#ifdef _WIN32
      const int n = ::_write(fd_, data + done, static_cast<unsigned>(chunk));
#else
      const ssize_t n = ::write(fd_, data + done, chunk);
#endif
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::strerror(errno) : "nothing was written";
        return done;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  bool truncate(std::uint64_t size) override {
#ifdef _WIN32
    return ::_chsize_s(fd_, static_cast<long long>(size)) == 0;
#else
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
#endif
  }

 private:
  explicit FileSink(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

std::unique_ptr<LineWriter> LineWriter::create(const std::filesystem::path& path, const std::string& threadName,
                                               StateSink onState, std::string* error, std::string preamble,
                                               Rollover rollover) {
  auto sink = FileSink::open(path, error);
  if (!sink) return nullptr;
  SinkOpener opener = [](const std::filesystem::path& next, std::string& why) -> std::unique_ptr<Sink> {
    return FileSink::open(next, &why, true);
  };
  return create(std::move(sink), path, threadName, std::move(onState), std::move(preamble), std::move(rollover),
                std::move(opener));
}

std::unique_ptr<LineWriter> LineWriter::create(std::unique_ptr<Sink> sink, const std::filesystem::path& path,
                                               const std::string& threadName, StateSink onState, std::string preamble,
                                               Rollover rollover, SinkOpener opener) {
  std::unique_ptr<LineWriter> w(new LineWriter(std::move(sink), path, threadName, std::move(onState),
                                               std::move(preamble), std::move(rollover), std::move(opener)));
  w->thread_ = std::thread(&LineWriter::run, w.get());
  return w;
}

LineWriter::LineWriter(std::unique_ptr<Sink> sink, std::filesystem::path path, std::string threadName,
                       StateSink onState, std::string preamble, Rollover rollover, SinkOpener opener)
    : sink_(std::move(sink)),
      path_(std::move(path)),
      threadName_(std::move(threadName)),
      onState_(std::move(onState)),
      preamble_(std::move(preamble)),
      rollover_(std::move(rollover)),
      opener_(std::move(opener)),
      headed_(preamble_.empty()) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LineWriter::append(std::string_view line) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    pending_ += line;
    ends_.push_back(pending_.size());
    ++appended_;
    wake = idle_;
    idle_ = false;
  }
  // Only an idle writer needs waking; a busy one comes back for more by itself.
  if (wake) wake_.notify_one();
}

void LineWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = appended_;
  ++flushes_;
  wake_.notify_one();
  written_.wait(lock, [&] { return done_ >= target || stop_; });
  --flushes_;
}

bool LineWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = appended_;
  ++flushes_;
  wake_.notify_one();
  written_.wait_for(lock, limit, [&] { return done_ >= target; });
  --flushes_;
  return done_ >= target;
}

std::filesystem::path LineWriter::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::size_t LineWriter::writeLines(const std::string& batch, std::size_t begin, const std::vector<std::size_t>& ends,
                                   std::string& error) {
  if (ends.back() == begin) return ends.size();  // empty lines only
  // A line torn earlier is ended first, unless the first line brings its own line end.
  if (torn_ && batch[begin] != '\n') {
    if (sink_->write("\n", 1, error) != 1) return 0;
    ++size_;
    torn_ = false;
  }
  const std::size_t written = sink_->write(batch.data() + begin, ends.back() - begin, error);
  std::size_t whole = 0;
  std::size_t keep = 0;
  while (whole < ends.size() && ends[whole] - begin <= written) keep = ends[whole++] - begin;
  // A line cut short by the disk goes again, so that no reader finds half a record.
  if (keep < written && !sink_->truncate(size_ + keep)) {
    size_ += written;
    torn_ = true;
    return whole;
  }
  size_ += keep;
  if (keep > 0) torn_ = false;
  return whole;
}

bool LineWriter::rollsOver(std::size_t length) const {
  // A file holds at least one line, however long: a line is never split.
  return rollover_.capBytes > 0 && lined_ && size_ + length > rollover_.capBytes;
}

bool LineWriter::rollOver() {
  const std::filesystem::path next = rollover_.nextPath ? rollover_.nextPath() : std::filesystem::path();
  std::string error;
  std::unique_ptr<Sink> sink;
  if (next.empty()) error = "no name for the next file";
  else if (!opener_) error = "no way to make the next file";
  else sink = opener_(next, error);
  if (!sink) {
    if (!rollFailed_ && rollover_.onNewFile) rollover_.onNewFile(path_, next, error);
    rollFailed_ = true;
    return false;
  }
  const std::filesystem::path from = path_;
  sink_ = std::move(sink);
  size_ = 0;
  torn_ = false;
  headed_ = preamble_.empty();
  lined_ = false;
  rollFailed_ = false;
  {
    std::lock_guard lock(mutex_);
    path_ = next;
  }
  if (rollover_.onNewFile) rollover_.onNewFile(from, next, {});
  return true;
}

std::size_t LineWriter::writeBatch(const std::string& batch, const std::vector<std::size_t>& ends, std::string& error) {
  std::size_t whole = 0;
  // A new file that cannot be made is tried once a batch; its lines go on into the current one.
  bool stay = false;
  for (std::size_t first = 0; first < ends.size();) {
    const std::size_t begin = first == 0 ? 0 : ends[first - 1];
    if (!stay && rollsOver(ends[first] - begin) && !rollOver()) stay = true;
    if (!headed_) {
      if (writeLines(preamble_, 0, {preamble_.size()}, error) != 1) return whole;
      headed_ = true;
    }
    // The lines that fit under the cap, at least one, go in one write.
    std::size_t last = first + 1;
    std::uint64_t size = size_ + (ends[first] - begin);
    const bool capped = rollover_.capBytes > 0 && !stay;
    while (last < ends.size() && !(capped && size + (ends[last] - ends[last - 1]) > rollover_.capBytes)) {
      size += ends[last] - ends[last - 1];
      ++last;
    }
    const std::vector<std::size_t> piece(ends.begin() + static_cast<std::ptrdiff_t>(first),
                                         ends.begin() + static_cast<std::ptrdiff_t>(last));
    const std::size_t written = writeLines(batch, begin, piece, error);
    whole += written;
    if (written > 0) lined_ = true;
    // The disk failed: the rest of the batch is lost, as the lines after a failed write always were.
    if (written < piece.size()) return whole;
    first = last;
  }
  return whole;
}

void LineWriter::run() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
#endif
  std::unique_lock lock(mutex_);
  for (;;) {
    if (ends_.empty()) {
      if (stop_) return;
      // Idle until a line comes (append wakes only an idle writer), then gather what
      // follows it for a moment, unless a flush or the stop wants it written now.
      idle_ = true;
      wake_.wait(lock, [&] { return !ends_.empty() || stop_; });
      wake_.wait_for(lock, kGather, [&] { return flushes_ > 0 || stop_; });
      continue;
    }
    std::string batch;
    batch.swap(pending_);
    std::vector<std::size_t> ends;
    ends.swap(ends_);
    const std::uint64_t upto = appended_;
    lock.unlock();
    std::string error;
    const std::size_t lost = ends.size() - writeBatch(batch, ends, error);
    // Told on the change only: a full disk would otherwise repeat it for every batch.
    State change;
    bool tell = false;
    if (lost > 0) {
      lost_ += lost;
      tell = !failed_;
      failed_ = true;
      change = {false, error, lost_, path_};
    } else if (failed_) {
      tell = true;
      failed_ = false;
      change = {true, {}, lost_, path_};
      lost_ = 0;
    }
    if (tell && onState_) onState_(change);
    lock.lock();
    done_ = upto;
    written_.notify_all();
  }
}

}  // namespace lorvex
