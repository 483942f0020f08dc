#pragma once
// The series store behind the plots, and the DATA log file once allowed.
// Every series is as long as the list of times; a name stays for the whole run.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "link/LineWriter.h"

namespace lorvex {

class LogStatus;
class Parameters;

class Measurementlog {
 public:
  using Row = std::vector<std::pair<std::string, double>>;
  using Entries = std::vector<std::optional<double>>;
  // Times and the values of one series over them.
  using Window = std::pair<std::vector<double>, Entries>;
  using ConsoleSink = std::function<void(const std::string& line)>;
  using RowListener = std::function<void(double x, const Row& row)>;

  // Above this many points a read halves the store first, so plots stay cheap.
  static constexpr std::size_t kMaxPoints = 1000;

  // `status`, when given, hears of the file failing and working again.
  Measurementlog(Parameters& parameters, std::filesystem::path logDir, ConsoleSink console,
                 LogStatus* status = nullptr);
  ~Measurementlog();
  Measurementlog(const Measurementlog&) = delete;
  Measurementlog& operator=(const Measurementlog&) = delete;

  // Allows the DATA file from now on; never withdrawn. A file that could not be
  // created is tried again at the next row.
  void AllowLog();
  // Creates the DATA file once per run, if allowed.
  void OpenLog();
  // Hears each row the DATA file gets once allowed (whether or not the file could be
  // made), in order, under the store's lock: it must not call back into this store.
  // Null for none; a listener being called when it is replaced has returned by then.
  void onRow(RowListener listener);

  // One point at time `x` (seconds since the session start); names missing from `row`, and
  // values that are no number (a reading without an answer), get an empty entry.
  void AddData(double x, const Row& row);
  // The points with xstart <= time < xstop (an absent bound does not limit); none when the
  // series is unknown or the store is empty.
  std::optional<Window> GetData(std::optional<double> xstart, std::optional<double> xstop, const std::string& name);
  // Drops the oldest points, keeping the newest one unless `complete`. Names stay.
  void Clear(bool complete = false);

  std::size_t pointCount() const;
  std::vector<std::string> names() const;
  bool allowed() const;
  // Path of the DATA file once created; empty before.
  std::filesystem::path filePath() const;
  // Returns once every row so far is in the DATA file.
  void flush();
  // The same within `limit`; true when every row is in the file (or there is none).
  bool flush(std::chrono::milliseconds limit);
  // The name of the thread that writes the DATA file; empty while there is none.
  std::string writerThread() const;

  // One row of the DATA file, with its leading line end; a value that is no number is "nan".
  static std::string formatRow(double x, const Row& row);

 private:
  // Returns a message for the console when the file cannot be created.
  std::optional<std::string> openLocked();
  void halveLocked();
  void writerState(const std::filesystem::path& path, const LineWriter::State& state);
  void say(const std::optional<std::string>& line);

  Parameters& parameters_;
  std::filesystem::path logDir_;
  ConsoleSink console_;
  LogStatus* status_;

  mutable std::mutex mutex_;
  std::vector<double> times_;
  std::vector<std::string> names_;
  std::vector<Entries> values_;  // parallel to names_
  std::unordered_map<std::string, std::size_t> index_;
  bool allowlog_ = false;
  bool logopen_ = false;
  bool createFailed_ = false;  // the last try to create the file failed
  std::unique_ptr<LineWriter> file_;
  RowListener rowListener_;
};

}  // namespace lorvex
