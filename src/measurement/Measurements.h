#pragma once
// The measurement set polled one register at a time; each completed cycle
// becomes one row of the series store.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "measurement/Measurementlog.h"
#include "measurement/testITLA.h"

namespace lorvex {

// What a reading without an answer shows instead of a value.
inline constexpr const char* kNoReply = "no reply";

class Parameters;
class RegisterLink;

class Measurements {
 public:
  Measurements(RegisterLink& link, Parameters& parameters, Measurementlog& log);

  // Replace the set, restart the cycle and the session clock.
  void create_measurement();      // laser, plus the detail readings when DETAILLOG is "TRUE"
  void create_ICR_measurement();  // receiver
  void create_AA_measurement();   // analog array, AAChannels channels (at most its 24)

  // The rows create_measurement and create_AA_measurement read for the device the store
  // describes (DETAILLOG, DeviceType, AAChannels).
  static std::vector<const channels::Channel*> laserChannels(const Parameters& parameters);
  static std::vector<const channels::Channel*> analogArrayChannels(const Parameters& parameters);

  void add_measurement(int reg, int value, double modifier, const std::string& name, bool isSigned = false);

  // Exact name, case included.
  bool exists(const std::string& name) const;
  // The value of the first measurement named so, case ignored; NaN when its last
  // request got no answer, and NaN when the set has none: a name it does not hold
  // is no reading, not a 0.
  double latest(const std::string& name) const;
  double latest(const channels::Channel& row) const;
  // latest(), but no value while that measurement has not been asked for since the set
  // was made: before its first poll there is no reading to show.
  std::optional<double> reading(const std::string& name) const;
  // The value the polling last read for `row`: none before its first reading in this set,
  // when that reading got no answer, and when the set has no such row. Only what the
  // device sent, never a starting or fallback number.
  std::optional<double> polledValue(const channels::Channel& row) const;
  // Every measurement's name and value, in the set's order.
  Measurementlog::Row latestRow() const;

  // Reads the next register of the cycle; true when that completed a row.
  bool next_measurement();

  std::size_t size() const;
  std::vector<std::string> names() const;

 private:
  void replace(const char* message, std::vector<testITLA> set);

  RegisterLink& link_;
  Parameters& parameters_;
  Measurementlog& log_;

  // Serialises pollers; never taken by readers, so a slow device holds up only other pollers.
  std::mutex poll_;
  // Guards the set, the counter and the generation; never held across a device request.
  mutable std::mutex mutex_;
  std::vector<testITLA> set_;
  std::size_t counter_ = 0;
  // Bumped when the set is replaced, so a reading of the old set is not stored into the new one.
  std::uint64_t generation_ = 0;
};

}  // namespace lorvex
