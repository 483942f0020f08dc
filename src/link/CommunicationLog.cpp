/*
 * Keeps the latest register exchanges in memory and, once logging is allowed, also appends them to
 * a text file. Add() stores a pair in the ring, then hands a formatted line to the LineWriter,
 * which openLocked() creates at the first Add() or OpenLog() after AllowLog(). One mutex guards
 * the ring, both flags and the file pointer.
 */
#include "link/CommunicationLog.h"

#include <cinttypes>
#include <cstdio>

#include "link/LinkContext.h"
#include "link/SafeName.h"

namespace lorvex {

CommunicationLog::CommunicationLog(LinkContext& context, std::filesystem::path logDir)
    : context_(context), logDir_(std::move(logDir)) {}

CommunicationLog::~CommunicationLog() = default;

std::string CommunicationLog::formatLine(double seconds, FrameWord tx, FrameWord rx) {
  char buf[128];
  // Eight digits is a minimum width: a failed read, 2^32, prints as 0x100000000.
  std::snprintf(buf, sizeof buf, "Timestamp = %.3f Sent = 0x%08" PRIX64 " Received = 0x%08" PRIX64 " ", seconds,
                static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(rx));
  return buf;
}

// Received word first, the reverse of formatLine(); both have the same type, so a swap would
// compile unnoticed.
void CommunicationLog::Add(FrameWord rx, FrameWord tx) {
  std::lock_guard lock(mutex_);
  if (!logopen_) openLocked();
  while (ring_.size() > kKeep) ring_.pop_front();
  ring_.push_back({rx, tx});
  // logopen_ can be set with no file behind it, after a failed creation, so file_ is tested
  // itself. Exchanges added before AllowLog() stay in the ring only and are not written later.
  if (!allowlog_ || !file_) return;
  std::string line = formatLine(context_.sessionSeconds(), tx, rx);
  line += '\n';
  file_->append(line);
}

std::size_t CommunicationLog::length() const {
  std::lock_guard lock(mutex_);
  return ring_.size();
}

// Index 0 is the oldest entry. Indexes shift when Add() trims the ring, so use entries() for a
// consistent walk.
std::optional<FrameWord> CommunicationLog::Send(std::size_t loc) const {
  std::lock_guard lock(mutex_);
  if (loc >= ring_.size()) return std::nullopt;
  return ring_[loc].tx;
}

std::optional<FrameWord> CommunicationLog::Receive(std::size_t loc) const {
  std::lock_guard lock(mutex_);
  if (loc >= ring_.size()) return std::nullopt;
  return ring_[loc].rx;
}

std::vector<CommunicationLog::Entry> CommunicationLog::entries() const {
  std::lock_guard lock(mutex_);
  return {ring_.begin(), ring_.end()};
}

void CommunicationLog::AllowLog() {
  std::lock_guard lock(mutex_);
  allowlog_ = true;
}

void CommunicationLog::OpenLog() {
  std::lock_guard lock(mutex_);
  openLocked();
}

bool CommunicationLog::allowed() const {
  std::lock_guard lock(mutex_);
  return allowlog_;
}

std::filesystem::path CommunicationLog::filePath() const {
  std::lock_guard lock(mutex_);
  return file_ ? file_->path() : std::filesystem::path();
}

void CommunicationLog::flush() {
  LineWriter* w;
  {
    // Held only to fetch the pointer; waiting under it would block Add() until the writer caught
    // up.
    std::lock_guard lock(mutex_);
    w = file_.get();
  }
  // The writer lives until this log does once created, so it can be waited on unlocked.
  if (w) w->flush();
}

bool CommunicationLog::flush(std::chrono::milliseconds limit) {
  LineWriter* w;
  {
    std::lock_guard lock(mutex_);
    w = file_.get();
  }
  return !w || w->flush(limit);
}

std::string CommunicationLog::writerThread() const {
  std::lock_guard lock(mutex_);
  return file_ ? file_->threadName() : std::string();
}

// The caller holds mutex_, which is not recursive, so nothing called from here may call back into
// this log.
void CommunicationLog::openLocked() {
  if (!allowlog_ || logopen_) return;
  // Opened once per run: a file that cannot be created is reported once and not retried
  // on every exchange, so a read-only folder costs nothing per request.
  logopen_ = true;
  // Serial and time stamp are read once, here; later changes do not rename the file.
  const std::string name = "COMS_" + safeFileComponent(trimBlanks(context_.serial())) + "_" +
                           safeFileComponent(trimBlanks(context_.timeStamp())) + ".txt";
  const auto path = logDir_ / name;
  std::string error;
  // Lets the callback capture the context alone, without this log; the context must outlive the
  // writer.
  LinkContext& context = context_;
  file_ = LineWriter::create(
      path, "COMS-log", [&context](const std::string& m) { context.console(m + "; the packet ring goes on"); }, &error);
  if (!file_)
    context_.console("Could not create the COMS log file " + path.string() + ": " + error +
                     "; the packet ring goes on");
}

}  // namespace lorvex
