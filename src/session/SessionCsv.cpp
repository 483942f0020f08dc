/*
 * Turns measurement rows into CSV text for a file writer and an optional copy sink. add() compares
 * a row's session time and column names with the current table; when they differ, startLocked()
 * builds a new preamble and openLocked() creates a file for it. One mutex guards the table, the
 * clock, the copy sink and both writer pointers. Flushes wait without it, and writer state changes
 * are reported from the writer's thread without taking it.
 */
#include "session/SessionCsv.h"

#include <cmath>
#include <utility>

#include "link/LogFileName.h"
#include "link/LogStatus.h"
#include "session/SessionTable.h"
#include "state/LogSettings.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::session {

namespace {

constexpr const char* kWhat = "session CSV file";
constexpr const char* kPrefix = "DATA";
constexpr const char* kExtension = ".csv";

std::vector<std::string> namesOf(const std::vector<csv::Column>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& c : columns) names.push_back(c.name);
  return names;
}

}  // namespace

SessionCsv::SessionCsv(Parameters& parameters, std::filesystem::path logDir, ConsoleSink console, LogStatus* status,
                       Link link)
    : parameters_(parameters),
      logDir_(std::move(logDir)),
      console_(std::move(console)),
      status_(status),
      link_(std::move(link)),
      clock_([] { return std::chrono::system_clock::now(); }) {}

SessionCsv::~SessionCsv() = default;

void SessionCsv::copyTo(TextSink sink) {
  std::lock_guard lock(mutex_);
  copy_ = std::move(sink);
}

void SessionCsv::setClock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void SessionCsv::add(double x, const Measurementlog::Row& row) {
  std::optional<std::string> message;
  {
    std::lock_guard lock(mutex_);
    const csv::WallClock wall = clock_();
    const auto columns = sessionColumns(row);
    // Two missing session times compare equal, so rows without one stay in one table until their
    // column names change.
    Table table{parameters_.Get_Parameter(keys::sessiontime).asNumber(), namesOf(columns)};
    if (!table_ || !(*table_ == table)) message = startLocked(table, row, x, wall);
    const std::string line = csv::record(wall, x, sessionValues(row));
    if (file_) file_->append(line);
    // Runs under the mutex, so the copy sink must not call back into this object.
    if (copy_) copy_(line);
  }
  // Outside the lock, so that a sink that reads back cannot deadlock.
  if (message && console_) console_(*message);
}

// Called with mutex_ held. A first row at 12:00:05 with x = 2.5 puts the start at 12:00:02.5; an x
// that is not finite counts as 0, since it cannot be cast to a clock duration.
std::optional<std::string> SessionCsv::startLocked(const Table& table, const Measurementlog::Row& row, double x,
                                                   csv::WallClock wall) {
  // Set before the file is tried, so a failed creation is not repeated on every row: the next
  // attempt comes with the next table.
  table_ = table;
  // The set's creation as wall-clock time: its first row came `x` seconds after it.
  const auto start = wall - std::chrono::duration_cast<csv::WallClock::duration>(
                                std::chrono::duration<double>(std::isfinite(x) ? x : 0));
  const std::string preamble = csv::commentBlock(sessionComments(parameters_, link_ ? link_() : LinkFacts{}, start)) +
                               csv::header(sessionColumns(row));
  if (copy_) copy_(preamble);
  // The move leaves file_ null, so this table's rows cannot reach the previous table's file when
  // no new one is opened.
  if (file_) retired_ = std::move(file_);
  if (!csvLogOn(parameters_)) return std::nullopt;
  return openLocked(preamble);
}

std::optional<std::string> SessionCsv::openLocked(const std::string& preamble) {
  const auto serial = [this] { return parameters_.Get_Parameter(keys::Serial).toString(); };
  // Beside the DATA file, with its stamp; a later table of the same stamp gets now's.
  auto path =
      logFilePath(logDir_, kPrefix, serial(), parameters_.Get_Parameter(keys::TimeStamp).toString(), kExtension);
  if (used_.count(path)) path = nextLogPath(logDir_, kPrefix, serial(), kExtension);
  LineWriter::Rollover rollover;
  rollover.capBytes = logSizeCapBytes(parameters_);
  rollover.nextPath = [this, serial] { return nextLogPath(logDir_, kPrefix, serial(), kExtension); };
  rollover.onNewFile = LogStatus::newFileTeller(status_, kWhat, console_);
  std::string error;
  file_ = LineWriter::create(
      path, "CSV-log", [this](const LineWriter::State& state) { writerState(state); }, &error, preamble,
      std::move(rollover));
  if (!file_) {
    createFailed_ = true;
    if (status_) status_->report(kWhat, LogStatus::stoppedCreating(kWhat, path, error));
    return "Could not create the session CSV file " + path.string() + ": " + error + "; measurements are still kept";
  }
  // Noted only after a successful creation, so a path that failed can be tried again by a later
  // table.
  used_.insert(path);
  if (!createFailed_) return std::nullopt;
  createFailed_ = false;
  const std::string line = LogStatus::created(kWhat, path);
  if (status_) status_->report(kWhat, line);
  return line;
}

// On the writer's thread.
void SessionCsv::writerState(const LineWriter::State& state) {
  // Uses only status_ and console_, which are set in the constructor and not reassigned, so no
  // lock is taken. The console sink must therefore accept calls from this thread as well as from
  // the caller of add().
  const std::string line = state.writing ? LogStatus::writtenAgain(kWhat, state.path, state.lost)
                                         : LogStatus::stoppedWriting(kWhat, state.path, state.error);
  if (status_) status_->report(kWhat, line);
  if (!console_) return;
  console_(state.writing
               ? line
               : "Could not write " + state.path.string() + ": " + state.error + "; measurements are still kept");
}

std::filesystem::path SessionCsv::filePath() const {
  std::lock_guard lock(mutex_);
  return file_ ? file_->path() : std::filesystem::path();
}

// The copied pointers keep both writers alive during an unlocked flush, even if add() replaces
// retired_ meanwhile; the older file comes first.
std::vector<std::shared_ptr<LineWriter>> SessionCsv::writers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<LineWriter>> out;
  for (const auto& w : {retired_, file_})
    if (w) out.push_back(w);
  return out;
}

void SessionCsv::flush() {
  // Unlocked, so the polling goes on meanwhile.
  for (const auto& w : writers()) w->flush();
}

bool SessionCsv::flush(std::chrono::milliseconds limit) {
  bool all = true;
  // The flush stands left of &&, so the second writer is flushed even when the first ran out of
  // time.
  for (const auto& w : writers()) all = w->flush(limit) && all;
  return all;
}

std::string SessionCsv::writerThread() const {
  std::lock_guard lock(mutex_);
  return file_ ? file_->threadName() : std::string();
}

}  // namespace lorvex::session
