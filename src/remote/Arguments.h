#pragma once
// What a command row takes as parameters, and the parsed parameters turned into values
// its handler can use, or the standard error for the first one that does not fit.

#include <string>
#include <vector>

#include "remote/ScpiError.h"
#include "remote/ScpiParser.h"

namespace lorvex::remote {

enum class ParamKind {
  Whole,       // an integer in [low, high], decimal or #H/#B/#Q/0x, no unit
  Real,        // a number without unit, or MIN/MAX/DEF
  Frequency,   // a number in Hz (HZ, GHZ, THZ...), or MIN/MAX/DEF
  Wavelength,  // a number in m (M, NM, PM...), or MIN/MAX/DEF
  Power,       // a number in dBm (DBM, or W, MW, UW... turned into dBm), or MIN/MAX/DEF
  Boolean,     // ON, OFF, or a number: rounded, anything but 0 is ON
  Text,        // a quoted string
  Limit,       // MIN, MAX or DEF alone (a query of a limit)
  Word,        // a word (character data, such as TWOWay), in `text` in upper case
  Amount,      // a number with a unit or none, the unit left in `text` (upper case) for the
               // handler, whose other settings say what it measures
};

struct ParamShape {
  ParamKind kind = ParamKind::Real;
  bool optional = false;  // only at the end: every optional one follows the required ones
  long long low = 0, high = 0;
};

// The limit a parameter names instead of a value.
enum class Bound { None, Min, Max, Def };

struct Argument {
  bool given = false;  // false for an optional parameter left out
  // Whole, Real, Boolean (0 or 1), or the base unit: Hz, m, dBm.
  double value = 0;
  Bound bound = Bound::None;
  std::string text;  // Text
  long long whole() const { return static_cast<long long>(value); }
  bool on() const { return value != 0; }
};

struct Converted {
  std::vector<Argument> arguments;  // one per shape, in order
  ScpiError error;                  // code 0 when every parameter fits
};

// -108 for more parameters than shapes, -109 for a required one missing, -104 for the
// wrong kind (text where a number goes), -131 for a unit the kind does not take, -220
// for a word that is not allowed there, -222 for a value out of the range.
Converted convertArguments(const std::vector<ParamShape>& shapes, const std::vector<Parameter>& parameters);

}  // namespace lorvex::remote
