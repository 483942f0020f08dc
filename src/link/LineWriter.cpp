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
  static std::unique_ptr<FileSink> open(const std::filesystem::path& path, std::string* error) {
    // Appending: after a cut the next write lands at the new end by itself.
#ifdef _WIN32
    const int fd =
        ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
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
                                               StateSink onState, std::string* error) {
  auto sink = FileSink::open(path, error);
  if (!sink) return nullptr;
  return create(std::move(sink), path, threadName, std::move(onState));
}

std::unique_ptr<LineWriter> LineWriter::create(std::unique_ptr<Sink> sink, const std::filesystem::path& path,
                                               const std::string& threadName, StateSink onState) {
  std::unique_ptr<LineWriter> w(new LineWriter(std::move(sink), path, threadName, std::move(onState)));
  w->thread_ = std::thread(&LineWriter::run, w.get());
  return w;
}

LineWriter::LineWriter(std::unique_ptr<Sink> sink, std::filesystem::path path, std::string threadName,
                       StateSink onState)
    : sink_(std::move(sink)),
      path_(std::move(path)),
      threadName_(std::move(threadName)),
      onState_(std::move(onState)) {}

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

std::size_t LineWriter::writeBatch(const std::string& batch, const std::vector<std::size_t>& ends, std::string& error) {
  // A line torn earlier is ended first, unless the batch's first line brings its own line end.
  if (torn_ && batch.front() != '\n') {
    if (sink_->write("\n", 1, error) != 1) return 0;
    ++size_;
    torn_ = false;
  }
  const std::size_t written = sink_->write(batch.data(), batch.size(), error);
  std::size_t whole = 0;
  std::size_t keep = 0;
  while (whole < ends.size() && ends[whole] <= written) keep = ends[whole++];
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

void LineWriter::run() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
#endif
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stop_) return;
      // Idle until a line comes (append wakes only an idle writer), then gather what
      // follows it for a moment, unless a flush or the stop wants it written now.
      idle_ = true;
      wake_.wait(lock, [&] { return !pending_.empty() || stop_; });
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
      change = {false, error, lost_};
    } else if (failed_) {
      tell = true;
      failed_ = false;
      change = {true, {}, lost_};
      lost_ = 0;
    }
    if (tell && onState_) onState_(change);
    lock.lock();
    done_ = upto;
    written_.notify_all();
  }
}

}  // namespace lorvex
