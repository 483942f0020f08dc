#include "measurement/Measurements.h"

#include <cmath>
#include <limits>
#include <utility>

#include "link/Clock.h"
#include "link/RegisterLink.h"
#include "measurement/Channels.h"
#include "measurement/Measurementlog.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex {

namespace {

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Measurements::Measurements(RegisterLink& link, Parameters& parameters, Measurementlog& log)
    : link_(link), parameters_(parameters), log_(log) {}

// Takes mutex_ itself, so callers build the new set first and must not hold the lock.
void Measurements::replace(const char* message, std::vector<testITLA> set) {
  std::lock_guard lock(mutex_);
  parameters_.Add_Parameter(keys::Message, message);
  counter_ = 0;
  // The two start times serve different outputs in next_measurement: runtime gives the row's
  // Runtime column, sessiontime the x value passed to the log.
  parameters_.Add_Parameter(keys::sessiontime, monotonicSeconds());
  parameters_.Add_Parameter(keys::runtime, monotonicSeconds());
  set_ = std::move(set);
  ++generation_;
}

namespace {

std::vector<testITLA> readings(const std::vector<const channels::Channel*>& rows) {
  std::vector<testITLA> set;
  set.reserve(rows.size());
  for (const channels::Channel* row : rows) set.push_back(channelReading(*row));
  return set;
}

}  // namespace

std::vector<const channels::Channel*> Measurements::laserChannels(const Parameters& parameters) {
  const Value detailLog = parameters.Get_Parameter(keys::DETAILLOG);
  const Value type = parameters.Get_Parameter(keys::DeviceType);
  const bool detail = detailLog.isText() && detailLog.text() == "TRUE";
  const bool lxtr700 = type.isText() && type.text() == "LXTR700";
  return channels::laserSet(detail, lxtr700);
}

std::vector<const channels::Channel*> Measurements::analogArrayChannels(const Parameters& parameters) {
  return channels::analogArraySet(parameters.Get_Parameter(keys::AAChannels).asInt().value_or(0));
}

void Measurements::create_measurement() {
  replace("Creating measurement interface", readings(laserChannels(parameters_)));
}

void Measurements::create_ICR_measurement() {
  replace("Creating measurement interface for ICR", readings(channels::icrSet()));
}

void Measurements::create_AA_measurement() {
  replace("Creating measurement interface for analog array", readings(analogArrayChannels(parameters_)));
}

void Measurements::add_measurement(int reg, int value, double modifier, const std::string& name, bool isSigned) {
  testITLA m = registerread(reg, value, modifier, name);
  m.Signed(isSigned);
  // The generation stays as it is, because appending keeps earlier indices valid for a request in
  // flight. A reading added in mid-cycle is still polled in that cycle, since its end is tested
  // against the current size.
  std::lock_guard lock(mutex_);
  set_.push_back(std::move(m));
}

bool Measurements::exists(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& m : set_)
    if (m.Name() == name) return true;
  return false;
}

double Measurements::latest(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& m : set_)
    if (sameIgnoringCase(m.Name(), name)) return m.Result();
  return std::numeric_limits<double>::quiet_NaN();
}

double Measurements::latest(const channels::Channel& row) const { return latest(row.name); }

std::optional<double> Measurements::reading(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& m : set_)
    if (sameIgnoringCase(m.Name(), name)) return m.asked() ? std::optional<double>(m.Result()) : std::nullopt;
  return std::numeric_limits<double>::quiet_NaN();
}

std::optional<double> Measurements::polledValue(const channels::Channel& row) const {
  std::lock_guard lock(mutex_);
  for (const auto& m : set_) {
    if (!sameIgnoringCase(m.Name(), row.name)) continue;
    const double v = m.Result();
    if (!m.asked() || std::isnan(v)) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

Measurementlog::Row Measurements::latestRow() const {
  std::lock_guard lock(mutex_);
  Measurementlog::Row row;
  row.reserve(set_.size());
  for (const auto& m : set_) row.emplace_back(m.Name(), m.Result());
  return row;
}

bool Measurements::next_measurement() {
  std::lock_guard polling(poll_);
  std::size_t index;
  int reg, data;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (counter_ >= set_.size()) counter_ = 0;
    if (counter_ >= set_.size()) return false;
    index = counter_;
    reg = set_[index].Register();
    data = set_[index].Data();
    generation = generation_;
  }
  // Unlocked: the GUI reads latest() while the device answers.
  Reply reply = link_.ITLA(reg, data, 0);
  const int status = link_.ITLALastError();

  Measurementlog::Row row;
  double x;
  {
    std::lock_guard lock(mutex_);
    // A set replaced meanwhile starts its own cycle; this reading belonged to the old one.
    if (generation != generation_) return false;
    set_[index].setResult(std::move(reply), status);  // the set only grows within a generation
    ++counter_;
    if (counter_ != set_.size()) return false;
    counter_ = 0;
    const double runtime = parameters_.Get_Parameter(keys::runtime).asNumber().value_or(0.0);
    const double sessiontime = parameters_.Get_Parameter(keys::sessiontime).asNumber().value_or(0.0);
    row.reserve(set_.size() + 1);
    row.emplace_back("Runtime", monotonicSeconds() - runtime);
    for (const auto& m : set_) row.emplace_back(m.Name(), m.Result());
    x = monotonicSeconds() - sessiontime;
  }
  // Pollers are serialised, so rows still reach the store in time order.
  log_.AddData(x, row);
  return true;
}

std::size_t Measurements::size() const {
  std::lock_guard lock(mutex_);
  return set_.size();
}

std::vector<std::string> Measurements::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(set_.size());
  for (const auto& m : set_) out.push_back(m.Name());
  return out;
}

}  // namespace lorvex
