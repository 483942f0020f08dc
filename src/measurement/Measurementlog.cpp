#include "measurement/Measurementlog.h"

#include <cmath>
#include <cstdio>

#include "link/LogFileName.h"
#include "link/LogStatus.h"
#include "state/LogSettings.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

namespace {

void appendFixed3(std::string& out, double v) {
  // A reading without an answer keeps its pair, so every line still carries every
  // column, but as no number: readers that parse numbers get NaN, never a reading.
  if (!std::isfinite(v)) {
    out += "nan";
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  out += buf;
}

constexpr const char* kWhat = "data log file";

}  // namespace

Measurementlog::Measurementlog(Parameters& parameters, std::filesystem::path logDir, ConsoleSink console,
                               LogStatus* status)
    : parameters_(parameters), logDir_(std::move(logDir)), console_(std::move(console)), status_(status) {}

Measurementlog::~Measurementlog() = default;

std::string Measurementlog::formatRow(double x, const Row& row) {
  // The line end leads, so the file starts with an empty line and never ends with one.
  std::string line = "\nTimestamp = ";
  appendFixed3(line, x);
  line += ' ';
  for (const auto& [name, value] : row) {
    line += name;
    line += " = ";
    appendFixed3(line, value);
    line += ' ';
  }
  return line;
}

void Measurementlog::say(const std::optional<std::string>& line) {
  if (line && console_) console_(*line);
}

void Measurementlog::AllowLog() {
  std::lock_guard lock(mutex_);
  allowlog_ = true;
  // A new connection: a folder that refused the file may have been mended since.
  if (createFailed_) logopen_ = false;
}

void Measurementlog::OpenLog() {
  std::optional<std::string> message;
  {
    std::lock_guard lock(mutex_);
    message = openLocked();
  }
  // The console is told outside the lock, so a sink that reads the store cannot deadlock.
  say(message);
}

std::optional<std::string> Measurementlog::openLocked() {
  if (!allowlog_ || logopen_) return std::nullopt;
  // Once per run: later connections keep writing into the same file, and a file that
  // cannot be created is reported once instead of on every row (tried again at the
  // next connection).
  logopen_ = true;
  const auto serial = [this] { return parameters_.Get_Parameter(keys::Serial).toString(); };
  const auto path =
      logFilePath(logDir_, "DATA", serial(), parameters_.Get_Parameter(keys::TimeStamp).toString(), ".txt");
  LineWriter::Rollover rollover;
  rollover.capBytes = logSizeCapBytes(parameters_);
  rollover.nextPath = [this, serial] { return nextLogPath(logDir_, "DATA", serial(), ".txt"); };
  rollover.onNewFile = LogStatus::newFileTeller(status_, kWhat, console_);
  std::string error;
  file_ = LineWriter::create(
      path, "DATA-log", [this](const LineWriter::State& state) { writerState(state.path, state); }, &error, {},
      std::move(rollover));
  if (!file_) {
    createFailed_ = true;
    if (status_) status_->report(kWhat, LogStatus::stoppedCreating(kWhat, path, error));
    return "Could not create the data log file " + path.string() + ": " + error + "; measurements are still kept";
  }
  if (!createFailed_) return std::nullopt;
  createFailed_ = false;
  const std::string line = LogStatus::created(kWhat, path);
  if (status_) status_->report(kWhat, line);
  return line;
}

// On the writer's thread.
void Measurementlog::writerState(const std::filesystem::path& path, const LineWriter::State& state) {
  const std::string line = state.writing ? LogStatus::writtenAgain(kWhat, path, state.lost)
                                         : LogStatus::stoppedWriting(kWhat, path, state.error);
  if (status_) status_->report(kWhat, line);
  if (!console_) return;
  console_(state.writing ? line
                         : "Could not write " + path.string() + ": " + state.error + "; measurements are still kept");
}

void Measurementlog::onRow(RowListener listener) {
  std::lock_guard lock(mutex_);
  rowListener_ = std::move(listener);
}

void Measurementlog::AddData(double x, const Row& row) {
  std::optional<std::string> message;
  {
    std::lock_guard lock(mutex_);
    times_.push_back(x);
    for (auto& series : values_) series.emplace_back();
    if (!logopen_) message = openLocked();
    for (const auto& [name, value] : row) {
      auto it = index_.find(name);
      if (it == index_.end()) {
        it = index_.emplace(name, names_.size()).first;
        names_.push_back(name);
        values_.emplace_back(times_.size());
      }
      // No answer: an empty entry, as for a time the measurement had no value.
      if (std::isfinite(value)) values_[it->second].back() = value;
    }
    // A whole row per append, so the writer never splits it.
    if (allowlog_ && file_) file_->append(formatRow(x, row));
    if (allowlog_ && rowListener_) rowListener_(x, row);
  }
  say(message);
}

void Measurementlog::halveLocked() {
  const std::size_t n = times_.size();
  if (n < 2) return;
  // One point stays unpaired at the newest end when the count is odd, two when even.
  const std::size_t pairs = (n - 1) / 2;
  std::vector<double> times;
  times.reserve(n - pairs);
  for (std::size_t p = 0; p < pairs; ++p) times.push_back(times_[2 * p]);
  for (std::size_t i = 2 * pairs; i < n; ++i) times.push_back(times_[i]);
  for (auto& series : values_) {
    Entries out;
    out.reserve(n - pairs);
    for (std::size_t p = 0; p < pairs; ++p) {
      const auto& a = series[2 * p];
      const auto& b = series[2 * p + 1];
      // An empty entry does not drag the mean: the other value stands alone.
      if (a && b) out.emplace_back((*a + *b) / 2.0);
      else out.push_back(a ? a : b);
    }
    for (std::size_t i = 2 * pairs; i < n; ++i) out.push_back(series[i]);
    series = std::move(out);
  }
  times_ = std::move(times);
}

std::optional<Measurementlog::Window> Measurementlog::GetData(std::optional<double> xstart, std::optional<double> xstop,
                                                              const std::string& name) {
  std::lock_guard lock(mutex_);
  const auto it = index_.find(name);
  if (it == index_.end() || times_.empty()) return std::nullopt;
  if (times_.size() > kMaxPoints) halveLocked();
  const std::size_t count = times_.size();
  std::size_t start = 0;
  if (xstart)
    while (start < count && times_[start] < *xstart) ++start;
  std::size_t end = count;
  if (xstop) {
    end = start;
    while (end < count && times_[end] < *xstop) ++end;
  }
  const auto& series = values_[it->second];
  return Window{{times_.begin() + start, times_.begin() + end}, {series.begin() + start, series.begin() + end}};
}

void Measurementlog::Clear(bool complete) {
  std::lock_guard lock(mutex_);
  const std::size_t keep = complete ? 0 : 1;
  if (times_.size() <= keep) return;
  const auto drop = static_cast<std::ptrdiff_t>(times_.size() - keep);
  times_.erase(times_.begin(), times_.begin() + drop);
  for (auto& series : values_) series.erase(series.begin(), series.begin() + drop);
}

std::size_t Measurementlog::pointCount() const {
  std::lock_guard lock(mutex_);
  return times_.size();
}

std::vector<std::string> Measurementlog::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

bool Measurementlog::allowed() const {
  std::lock_guard lock(mutex_);
  return allowlog_;
}

std::filesystem::path Measurementlog::filePath() const {
  std::lock_guard lock(mutex_);
  return file_ ? file_->path() : std::filesystem::path();
}

void Measurementlog::flush() {
  LineWriter* w;
  {
    std::lock_guard lock(mutex_);
    w = file_.get();
  }
  // Created once and kept until this log goes, so it can be waited on unlocked.
  if (w) w->flush();
}

bool Measurementlog::flush(std::chrono::milliseconds limit) {
  LineWriter* w;
  {
    std::lock_guard lock(mutex_);
    w = file_.get();
  }
  return !w || w->flush(limit);
}

std::string Measurementlog::writerThread() const {
  std::lock_guard lock(mutex_);
  return file_ ? file_->threadName() : std::string();
}

}  // namespace lorvex
