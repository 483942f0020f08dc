#pragma once
// Units on numbers, as IEEE 488.2 writes them: a multiplier (EX PE T G MA K M U N P F A)
// before the base unit, so "THZ", "NM", "MW"; "MHZ" is the standard's one exception and
// means megahertz. Values go to the base unit a query answers in.

#include <optional>
#include <string_view>

namespace lorvex::remote {

enum class Quantity {
  Frequency,   // HZ, base Hz
  Wavelength,  // M, base m
  Power,       // DBM as it is, or W with a multiplier turned into dBm
};

// `number` written with `unit` (upper case, empty for the base unit) in the base unit.
// No value for a unit the quantity does not take; a power of 0 W or less gives -infinity.
std::optional<double> inBaseUnit(Quantity quantity, double number, std::string_view unit);

}  // namespace lorvex::remote
