#pragma once
// The session's CSV beside the data log: the rows the DATA file gets, as a table that
// pandas and spreadsheets open as they are (CsvTable's shape: the comment block, the
// header, a record per row). Written from a thread of its own, as the DATA file is, with
// the same reports when it cannot be (a full disk is told, the console goes on).
//
// One table per measurement set: a new set (a connection), or a set whose columns
// change (Silk Sweep's offset added), starts a new table in a file of its own,
// Logfiles/DATA_<serial>_<stamp>.csv, the stamp the connection's, as the DATA file's,
// or now's for a later table of the same stamp. CSVLOG=FALSE turns the files off, and
// LOGSIZECAP continues a table in a new file with its comment block and header again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/LineWriter.h"
#include "measurement/Measurementlog.h"
#include "session/CsvTable.h"
#include "session/SessionTable.h"

namespace lorvex {
class LogStatus;
class Parameters;
}  // namespace lorvex

namespace lorvex::session {

class SessionCsv {
 public:
  using ConsoleSink = std::function<void(const std::string& line)>;
  using TextSink = std::function<void(const std::string& text)>;
  using Link = std::function<LinkFacts()>;
  using Clock = std::function<csv::WallClock()>;

  // `link` tells the comment block the link's port and rate; `status`, when given, hears
  // of the file failing and working again.
  SessionCsv(Parameters& parameters, std::filesystem::path logDir, ConsoleSink console, LogStatus* status, Link link);
  ~SessionCsv();
  SessionCsv(const SessionCsv&) = delete;
  SessionCsv& operator=(const SessionCsv&) = delete;

  // A row of the DATA log (Measurementlog::onRow): `x` its seconds since the set's creation.
  void add(double x, const Measurementlog::Row& row);
  // Every table's text from the next row on, as it is made, whether or not a file is
  // written (lorvexctl poll --csv's standard output). Null for none.
  void copyTo(TextSink sink);
  // The wall clock of the records; tests fix it.
  void setClock(Clock clock);

  // Path of the current table's file; empty while there is none.
  std::filesystem::path filePath() const;
  // Returns once every record so far is in the file.
  void flush();
  // The same within `limit`; true when every record is in the file (or there is none).
  bool flush(std::chrono::milliseconds limit);
  // The name of the thread that writes the file; empty while there is none.
  std::string writerThread() const;

 private:
  // The table a row belongs to: its set's creation and its columns.
  struct Table {
    std::optional<double> sessiontime;
    std::vector<std::string> names;
    bool operator==(const Table&) const = default;
  };
  // Starts the table of `table` (its first row at `x`, now `wall`); returns a console line.
  std::optional<std::string> startLocked(const Table& table, const Measurementlog::Row& row, double x,
                                         csv::WallClock wall);
  // Returns a console line.
  std::optional<std::string> openLocked(const std::string& preamble);
  void writerState(const LineWriter::State& state);
  std::vector<std::shared_ptr<LineWriter>> writers() const;

  Parameters& parameters_;
  std::filesystem::path logDir_;
  ConsoleSink console_;
  LogStatus* status_;
  Link link_;

  mutable std::mutex mutex_;
  Clock clock_;
  TextSink copy_;
  std::optional<Table> table_;
  std::set<std::filesystem::path> used_;  // the files of this run's tables
  bool createFailed_ = false;             // the last table's file could not be created
  // Shared with a flush under way, which waits on them unlocked.
  // The file before the current one: its writer may still hold lines, and is ended by
  // the next table or this object, not by the poller that starts a table.
  std::shared_ptr<LineWriter> retired_;
  std::shared_ptr<LineWriter> file_;
};

}  // namespace lorvex::session
