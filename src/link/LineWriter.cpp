#include "link/LineWriter.h"

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <pthread.h>
#endif

namespace lorvex {

std::unique_ptr<LineWriter> LineWriter::create(const std::filesystem::path& path, const std::string& threadName,
                                               ErrorSink onError, std::string* error) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // Our own batching replaces stdio's: each batch is one write.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::unique_ptr<LineWriter> w(new LineWriter(f, path, threadName, std::move(onError)));
  w->thread_ = std::thread(&LineWriter::run, w.get());
  return w;
}

LineWriter::LineWriter(std::FILE* file, std::filesystem::path path, std::string threadName, ErrorSink onError)
    : file_(file), path_(std::move(path)), threadName_(std::move(threadName)), onError_(std::move(onError)) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::fclose(file_);
}

void LineWriter::append(const std::string& line) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    pending_ += line;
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
    const std::uint64_t upto = appended_;
    lock.unlock();
    const bool ok = std::fwrite(batch.data(), 1, batch.size(), file_) == batch.size();
    const int err = errno;
    lock.lock();
    done_ = upto;
    written_.notify_all();
    if (!ok && !failed_) {
      // Told once: a full disk would otherwise repeat it for every line.
      failed_ = true;
      const std::string message = "Could not write " + path_.string() + ": " + std::strerror(err);
      lock.unlock();
      if (onError_) onError_(message);
      lock.lock();
    }
  }
}

}  // namespace lorvex
