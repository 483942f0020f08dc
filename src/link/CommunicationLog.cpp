#include "link/CommunicationLog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>

#include "link/LinkContext.h"
#include "link/LogFileName.h"
#include "link/LogStatus.h"

namespace lorvex {

namespace {
constexpr const char* kWhat = "COMS log file";
}  // namespace

CommunicationLog::CommunicationLog(LinkContext& context, std::filesystem::path logDir, LogStatus* status)
    : context_(context), logDir_(std::move(logDir)), status_(status) {}

CommunicationLog::~CommunicationLog() = default;

namespace {

// "0x" and at least eight upper-case hex digits, as printf's %08X would write them.
char* hexWord(char* out, FrameWord word) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int count = 8;
  while (count < 16 && (word >> (4 * count)) != 0) ++count;
  *out++ = '0';
  *out++ = 'x';
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) *out++ = kDigits[(word >> shift) & 0xF];
  return out;
}

char* text(char* out, std::string_view s) { return std::copy(s.begin(), s.end(), out); }

// `seconds` with three decimals as printf's %.3f writes it. The common case takes the
// value in thousandths: a double times 1000 is exact in an x87 long double (53 + 7
// significant bits), and rounding that to an integer ties to even, as printf does.
// Other values, and machines whose long double is no wider, go through to_chars.
char* fixedMillis(char* out, double seconds) {
  if constexpr (std::numeric_limits<long double>::digits >= 64) {
    if (std::isfinite(seconds) && std::fabs(seconds) < 1e15) {
      const auto thousandths =
          static_cast<unsigned long long>(std::fabs(std::nearbyintl(static_cast<long double>(seconds) * 1000.0L)));
      if (std::signbit(seconds)) *out++ = '-';
      out = std::to_chars(out, out + 24, thousandths / 1000).ptr;
      const auto fraction = static_cast<unsigned>(thousandths % 1000);
      *out++ = '.';
      *out++ = static_cast<char>('0' + fraction / 100);
      *out++ = static_cast<char>('0' + fraction / 10 % 10);
      *out++ = static_cast<char>('0' + fraction % 10);
      return out;
    }
  }
  const auto [end, failed] = std::to_chars(out, out + 48, seconds, std::chars_format::fixed, 3);
  if (failed == std::errc{}) return end;
  // No session lasts 10^44 s; a clock that says so is cut to the room.
  std::snprintf(out, 48, "%.3f", seconds);
  return out + 47;
}

// The line into `out` (room for kLineRoom), returning its end. Written by hand rather
// than by snprintf: it runs on the caller's thread for every exchange, and printf's
// float formatting was most of what a logged exchange cost.
constexpr std::size_t kLineRoom = 128;
char* writeLine(char* out, double seconds, FrameWord tx, FrameWord rx) {
  out = text(out, "Timestamp = ");
  out = fixedMillis(out, seconds);
  out = text(out, " Sent = ");
  out = hexWord(out, tx);
  out = text(out, " Received = ");
  out = hexWord(out, rx);
  *out++ = ' ';
  return out;
}

}  // namespace

std::string CommunicationLog::formatLine(double seconds, FrameWord tx, FrameWord rx, const std::string& client) {
  char buf[kLineRoom];
  std::string line(buf, writeLine(buf, seconds, tx, rx));
  if (!client.empty()) line += "Client = " + client + " ";
  return line;
}

void CommunicationLog::Add(FrameWord rx, FrameWord tx, bool chassis, const std::string& client) {
  std::lock_guard lock(mutex_);
  if (!logopen_) openLocked();
  while (ring_.size() > kKeep) ring_.pop_front();
  ring_.push_back({rx, tx, chassis, client});
  if (!allowlog_ || !file_) return;
  // One origin for the whole file, taken at its first line: the session time is set only
  // once the measurements exist, after the first exchanges of a connection, and again by
  // every later connection, whose lines go on into this file.
  const double now = context_.clockSeconds();
  if (!origin_) origin_ = now;
  if (client.empty()) {
    char buf[kLineRoom + 1];
    char* end = writeLine(buf, now - *origin_, tx, rx);
    *end++ = '\n';
    file_->append(std::string_view(buf, static_cast<std::size_t>(end - buf)));
  } else {
    std::string line = formatLine(now - *origin_, tx, rx, client);
    line += '\n';
    file_->append(line);
  }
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
  // A new connection: a folder that refused the file may have been mended since.
  if (createFailed_) logopen_ = false;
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

void CommunicationLog::openLocked() {
  if (!allowlog_ || logopen_) return;
  // Opened once per run: a file that cannot be created is reported once and not retried
  // on every exchange (only at the next connection), so a read-only folder costs nothing
  // per request.
  logopen_ = true;
  const auto path = logFilePath(logDir_, "COMS", context_.serial(), context_.timeStamp(), ".txt");
  LineWriter::Rollover rollover;
  rollover.capBytes = context_.logSizeCap();
  rollover.nextPath = [this] { return nextLogPath(logDir_, "COMS", context_.serial(), ".txt"); };
  rollover.onNewFile =
      LogStatus::newFileTeller(status_, kWhat, [this](const std::string& line) { context_.console(line); });
  std::string error;
  file_ = LineWriter::create(
      path, "COMS-log", [this](const LineWriter::State& state) { writerState(state.path, state); }, &error, {},
      std::move(rollover));
  if (!file_) {
    createFailed_ = true;
    context_.console("Could not create the COMS log file " + path.string() + ": " + error +
                     "; the packet ring goes on");
    if (status_) status_->report(kWhat, LogStatus::stoppedCreating(kWhat, path, error));
    return;
  }
  if (createFailed_) {
    const std::string line = LogStatus::created(kWhat, path);
    context_.console(line);
    if (status_) status_->report(kWhat, line);
  }
  createFailed_ = false;
}

// On the writer's thread.
void CommunicationLog::writerState(const std::filesystem::path& path, const LineWriter::State& state) {
  if (!state.writing) {
    context_.console("Could not write " + path.string() + ": " + state.error + "; the packet ring goes on");
    if (status_) status_->report(kWhat, LogStatus::stoppedWriting(kWhat, path, state.error));
    return;
  }
  const std::string line = LogStatus::writtenAgain(kWhat, path, state.lost);
  context_.console(line);
  if (status_) status_->report(kWhat, line);
}

}  // namespace lorvex
