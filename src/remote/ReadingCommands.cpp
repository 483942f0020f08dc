#include "remote/ReadingCommands.h"

#include <cmath>
#include <vector>

#include "link/NumberText.h"
#include "measurement/Channels.h"
#include "measurement/Measurements.h"
#include "measurement/testITLA.h"
#include "remote/DeviceReplies.h"
#include "remote/ScpiFormat.h"
#include "session/MeasurementSet.h"
#include "state/Parameters.h"

namespace lorvex::remote {

namespace {

// The rows the connected device's polling reads, chosen as the connect sequence chooses its set.
std::vector<const channels::Channel*> familyRows(const Parameters& p) {
  switch (session::measurementSet(session::SetRule::ByModel, false, p)) {
    case session::MeasurementSet::ICR:
      return channels::icrSet();
    case session::MeasurementSet::AnalogArray:
      return Measurements::analogArrayChannels(p);
    case session::MeasurementSet::Laser:
    case session::MeasurementSet::TextDevice:
      break;
  }
  return Measurements::laserChannels(p);
}

// The row named by the call's key (in any case); the error when there is none.
const channels::Channel* rowOf(const ConsoleAccess& access, const Call& c, Outcome& error) {
  if (!access.registerDevice()) {
    error = noDevice();
    return nullptr;
  }
  const std::string& key = c.arguments[0].text;
  // Keys are as case-blind as the headers around them.
  const std::string wanted = numtext::upper(key);
  for (const channels::Channel* row : familyRows(access.parameters))
    if (numtext::upper(row->key) == wanted) return row;
  error = Outcome::fail(code::kIllegalParameterValue,
                        "no channel \"" + key + "\" on this device; :READ:CATalog? lists them");
  return nullptr;
}

Outcome readFresh(const ConsoleAccess& access, Call& c) {
  Outcome error;
  const channels::Channel* row = rowOf(access, c, error);
  if (!row) return error;
  testITLA reading = channelReading(*row);
  {
    const auto link = access.transaction(c.client.address());
    reading.Run(*link);
  }
  const double v = reading.Result();
  if (!reading.answered() || std::isnan(v)) return noAnswer(access);
  return Outcome::answer(formatDecimal(v, decimalsOf(row->reading.modifier)));
}

Outcome fetchPolled(const ConsoleAccess& access, Call& c) {
  Outcome error;
  const channels::Channel* row = rowOf(access, c, error);
  if (!row) return error;
  const auto v = access.measurements.polledValue(*row);
  if (!v)
    return Outcome::fail(code::kDataStale, "no polled value of \"" + row->key +
                                               "\": the device did not answer "
                                               "its last reading, or it has not been read yet");
  return Outcome::answer(formatDecimal(*v, decimalsOf(row->reading.modifier)));
}

Outcome catalog(const ConsoleAccess& access, Call&) {
  if (!access.registerDevice()) return noDevice();
  std::string out;
  for (const channels::Channel* row : familyRows(access.parameters))
    out += (out.empty() ? "" : ",") + remote::quoted(row->key);
  return Outcome::answer(out);
}

}  // namespace

void bindReadingCommands(CommandTable& table, const ConsoleAccess& access) {
  bindRow(table, ":READ[:SCALar]", Form::Query, [&access](Call& c) { return readFresh(access, c); });
  bindRow(table, ":FETCh[:SCALar]", Form::Query, [&access](Call& c) { return fetchPolled(access, c); });
  bindRow(table, ":READ:CATalog", Form::Query, [&access](Call& c) { return catalog(access, c); });
}

}  // namespace lorvex::remote
