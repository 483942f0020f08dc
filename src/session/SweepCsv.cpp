#include "session/SweepCsv.h"

#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"
#include "state/support_routines.h"

namespace lorvex::session::sweep {

csv::Comments deviceComments(const Parameters& p, const std::string& port,
                             std::chrono::system_clock::time_point start) {
  csv::Comments c{{"console", std::string("Lorvex console ") + kConsoleVersion}};
  const auto text = [&](const char* name, const char* key) {
    const Value v = p.Get_Parameter(key);
    if (v.has_value()) c.emplace_back(name, v.toString());
  };
  const auto number = [&](const char* name, const char* key, double (*convert)(long)) {
    if (const auto v = p.Get_Parameter(key).asNumber())
      c.emplace_back(name, csv::number(convert(static_cast<long>(*v))));
  };
  text("model", keys::Model);
  text("serial", keys::Serial);
  text("firmware", keys::Release);
  if (!port.empty()) c.emplace_back("port", port);
  c.emplace_back("start", csv::isoTime(start));
  if (const auto fcf = p.Get_Parameter(keys::FCF).asNumber()) c.emplace_back("frequency [THz]", csv::number(*fcf));
  number("power set point [dBm]", keys::SetPower, [](long w) { return powerFromRegister(w, true); });
  number("ftf [GHz]", keys::FTF, [](long w) { return fineTuneFromRegister(w); });
  number("channel", keys::Channel, [](long w) { return static_cast<double>(w); });
  number("grid [GHz]", keys::Grid, [](long w) { return toSigned16(w) / 10.0; });
  return c;
}

std::string csvComments(const Plan& plan, const Parameters& p, const std::string& port,
                        std::chrono::system_clock::time_point start) {
  csv::Comments c = deviceComments(p, port, start);
  c.emplace_back("sweep", describe(plan));
  return csv::commentBlock(c);
}

std::vector<csv::Column> csvColumns(const Plan& plan, const Parameters& p) {
  const ModeInfo& m = info(plan.mode);
  std::vector<csv::Column> columns{
      {m.column, m.unit}, {csv::kTimeColumn, ""}, {csv::kElapsedColumn, ""}, {kOutcomeColumn, ""}};
  const auto rows = Measurements::laserChannels(p);
  for (const std::string& key : plan.readings) {
    const channels::Channel* row = channels::find(rows, key);
    columns.push_back({key, row ? row->unit : ""});
  }
  return columns;
}

std::string csvHeader(const Plan& plan, const Parameters& p) { return csv::header(csvColumns(plan, p)); }

std::string csvRow(const Step& step) {
  std::vector<std::string> fields{csv::number(step.value), csv::isoTime(step.wallClock), csv::seconds(step.elapsed),
                                  csv::field(outcomeName(step.outcome))};
  for (const auto& reading : step.readings) fields.push_back(csv::number(reading));
  return csv::row(fields);
}

}  // namespace lorvex::session::sweep
