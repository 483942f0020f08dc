/*
 * Builds the text pieces of a sweep's CSV file: the comment block, the header and one row per
 * step. csvColumns and csvRow each spell out the same order on their own (stepped value, time,
 * elapsed seconds, outcome, readings), so a change to one has to be matched in the other.
 */
#include "session/SweepCsv.h"

#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "session/SessionTable.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"
#include "state/support_routines.h"

namespace lorvex::session::sweep {

std::vector<csv::Comment> deviceComments(const Parameters& p, const std::string& port,
                                         std::chrono::system_clock::time_point start) {
  // The session table's block, so that a sweep's file says of itself what every other
  // table of the console says.
  LinkFacts link;
  // An empty port, or a store without a numeric BAUDRATE, leaves that LinkFacts field at its
  // default.
  if (!port.empty()) link.port = port;
  if (const auto baud = p.Get_Parameter(keys::BAUDRATE).asNumber()) link.baud = static_cast<int>(*baud);
  return sessionComments(p, link, start);
}

std::string csvComments(const Plan& plan, const Parameters& p, const std::string& port,
                        std::chrono::system_clock::time_point start) {
  std::vector<csv::Comment> c = deviceComments(p, port, start);
  c.push_back({"sweep", describe(plan)});
  return csv::commentBlock(c);
}

std::vector<csv::Column> csvColumns(const Plan& plan, const Parameters& p) {
  const ModeInfo& m = info(plan.mode);
  std::vector<csv::Column> columns{
      {m.column, m.unit}, {csv::kTimeColumn, ""}, {csv::kElapsedColumn, ""}, {kOutcomeColumn, ""}};
  const auto rows = Measurements::laserChannels(p);
  for (const std::string& key : plan.readings) {
    // A key with no row among the laser's channels still gets its column, with an empty unit, so
    // later readings keep their places.
    const channels::Channel* row = channels::find(rows, key);
    columns.push_back({key, row ? row->unit : ""});
  }
  return columns;
}

std::string csvHeader(const Plan& plan, const Parameters& p) { return csv::headerOf(csvColumns(plan, p)); }

std::string csvRow(const Step& step) {
  std::vector<std::string> fields{csv::number(step.value), csv::isoTime(step.wallClock), csv::elapsed(step.elapsed),
                                  csv::field(outcomeName(step.outcome))};
  // Readings are placed by position, with no key to match them, so step.readings has to follow the
  // order of plan.readings.
  for (const auto& reading : step.readings) fields.push_back(csv::number(reading));
  return csv::row(fields);
}

}  // namespace lorvex::session::sweep
