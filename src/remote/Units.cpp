/*
 * Converts a number to hertz, metres or dBm by splitting its capital-letter suffix into a
 * multiplier and a base unit; a suffix that does not split this way gives none.
 */
#include "remote/Units.h"

#include <cmath>
#include <limits>

namespace lorvex::remote {

namespace {

std::optional<double> multiplier(std::string_view prefix) {
  struct Row {
    std::string_view prefix;
    double factor;
  };
  // M is milli and MA is mega, so MW means milliwatts. The whole prefix has to equal a row.
  static constexpr Row kRows[] = {{"", 1},      {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9},
                                  {"MA", 1e6},  {"K", 1e3},   {"M", 1e-3},  {"U", 1e-6}, {"N", 1e-9},
                                  {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18}};
  for (const Row& r : kRows)
    if (r.prefix == prefix) return r.factor;
  return std::nullopt;
}

// The multiplier of `unit` over `base`, or none when `unit` is not base with a multiplier.
std::optional<double> scaled(std::string_view unit, std::string_view base) {
  if (unit.empty()) return 1.0;
  if (unit.size() < base.size() || unit.substr(unit.size() - base.size()) != base) return std::nullopt;
  return multiplier(unit.substr(0, unit.size() - base.size()));
}

}  // namespace

std::optional<double> inBaseUnit(Quantity quantity, double number, std::string_view unit) {
  switch (quantity) {
    case Quantity::Frequency: {
      // Handled before the table, whose M would make it millihertz. MAHZ goes through the table
      // and gives the same 1e6.
      if (unit == "MHZ") return number * 1e6;
      const auto f = scaled(unit, "HZ");
      if (!f) return std::nullopt;
      return number * *f;
    }
    case Quantity::Wavelength: {
      const auto f = scaled(unit, "M");
      if (!f) return std::nullopt;
      return number * *f;
    }
    case Quantity::Power: {
      if (unit.empty() || unit == "DBM") return number;
      const auto f = scaled(unit, "W");
      if (!f) return std::nullopt;
      const double watts = number * *f;
      // The logarithm has no finite value from zero down, and the negated test catches NaN too.
      // Above zero, 1 W gives 10 * log10(1000) = 30 dBm.
      if (!(watts > 0)) return -std::numeric_limits<double>::infinity();
      return 10 * std::log10(watts / 1e-3);
    }
  }
  return std::nullopt;
}

}  // namespace lorvex::remote
