#include "CtlPoll.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "CtlCsvStdout.h"
#include "CtlSession.h"
#include "CtlSupport.h"
#include "session/MeasurementSet.h"
#include "state/ParameterKeys.h"

namespace lorvex::ctl {

namespace {

// As the console's watchdog counts them (Connection-check).
constexpr int kPollFailuresLost = 5;

void createSet(CtlSession& s) {
  switch (session::measurementSet(session::SetRule::ByDeviceType, false, s.parameters)) {
    case session::MeasurementSet::ICR:
      s.measurements.create_ICR_measurement();
      break;
    case session::MeasurementSet::AnalogArray:
      s.measurements.create_AA_measurement();
      break;
    case session::MeasurementSet::Laser:
    case session::MeasurementSet::TextDevice:
      s.measurements.create_measurement();
      break;
  }
}

std::string rowLine(int number, const Measurementlog::Row& row) {
  std::string line = "row " + std::to_string(number) + ":";
  for (const auto& [name, v] : row) {
    char value[64];
    std::snprintf(value, sizeof value, "%.3f", v);
    line += " " + name + " = " + (std::isnan(v) ? kNoReply : value);
  }
  return line + "\n";
}

}  // namespace

int pollCommand(const PollOptions& o) {
  std::optional<CsvStdout> table;
  if (o.csv) table.emplace();
  std::FILE* info = o.csv ? stderr : stdout;

  CtlSession s;
  if (!identifyRegisterDevice(s, o.port, o.chassis)) {
    s.router.ITLADisconnect();
    return kExitPort;
  }
  std::error_code ec;
  std::filesystem::create_directories("Logfiles", ec);
  const std::string type = s.parameters.Get_Parameter(keys::DeviceType).text();
  createSet(s);
  s.series.AllowLog();
  std::fprintf(info, "polling %s %s for %ld s\n", type.c_str(),
               s.parameters.Get_Parameter(keys::Serial).toString().c_str(), o.seconds);
  std::fflush(info);
  // The session CSV's text, comment block and header first, as the file beside the DATA
  // file gets it (or would, with CSVLOG=FALSE): the same rows, in the same shape.
  if (table) s.sessionCsv.copyTo([&table](const std::string& text) { table->write(text); });

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
  auto next = std::chrono::steady_clock::now();
  int rows = 0;
  bool lost = false;
  while (std::chrono::steady_clock::now() < end) {
    if (s.measurements.next_measurement()) {
      ++rows;
      if (!table) {
        // The values as the set holds them now, right after the cycle that completed the row.
        std::fputs(rowLine(rows, s.measurements.latestRow()).c_str(), stdout);
        std::fflush(stdout);
      }
    }
    // The console's watchdog rule: more failed requests in a row than this and the device is gone.
    if (s.router.TimeoutCounter() > kPollFailuresLost) {
      lost = true;
      break;
    }
    // The console's polling pace: one register read every 0.1 s.
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
  const int failed = s.router.TimeoutCounter();
  s.router.ITLADisconnect();
  s.sessionCsv.copyTo(nullptr);
  s.series.flush();
  s.sessionCsv.flush();
  if (lost)
    std::fprintf(info, "the device stopped answering: %d requests in a row got no answer; polling stopped\n", failed);
  const auto csvFile = s.sessionCsv.filePath();
  std::fprintf(info, "%d rows; data log %s; CSV %s\n", rows, s.series.filePath().string().c_str(),
               csvFile.empty() ? "none" : csvFile.string().c_str());
  return rows > 0 && !lost ? kExitOk : kExitNoAnswer;
}

}  // namespace lorvex::ctl
