#pragma once
// How answers are written: numbers as SCPI's NR1/NR3 forms, text as a quoted string.

#include <string>
#include <string_view>

namespace lorvex::remote {

// `text` in double quotes, a quote inside doubled: the string form a client reads back.
std::string quoted(std::string_view text);

// A whole number (NR1): "42", "-7".
std::string formatWhole(long long value);

// A real number in the exponent form (NR3), the shortest that reads back as the same
// double: "1.931E+14", "1.55012E-06", "0E+00". A value that is not finite is written as
// SCPI's "not a number", 9.91E+37.
std::string formatReal(double value);

// The same for a value that has at most `decimals` digits after the point, such as a
// register word times 0.01: 13.12 rather than the 13.120000000000001 the scaling made.
std::string formatDecimal(double value, int decimals);
// The digits after the point of a scale factor: 2 for 0.01, 0 for 1 (at most 9).
int decimalsOf(double factor);

}  // namespace lorvex::remote
