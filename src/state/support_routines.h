#pragma once
// Register value encodings and unit conversions used by every tab.
//
// Values an operator enters are converted in decimal, not binary floating point:
// 193.4125 THz must write 193 and 4125, not 4124 because 10000 x 0.4125 lands
// just below a whole number. Genuine fractions still truncate toward zero.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

// A 32-bit float handed out as four bytes, most significant first (no subnormals,
// infinities or NaN: every exponent goes through the same formula).
double F322float(const std::array<int, 4>& bytes);
// The same from eight hexadecimal digits; no value when the text is not that.
std::optional<double> F322float(std::string_view hex8);

// Two's complement 16-bit words.
int toSigned16(long word);
// A number -32768..65535 as the word that carries it; no value outside.
std::optional<int> toWord16(long long n);

// value x 10^decimals truncated toward zero, computed on the decimal digits.
long long truncateScaled(double value, int decimals);
// The same from the operator's text ("193.4125", "-5", "1e2"); no value for text
// that is not a number.
std::optional<long long> truncateScaled(std::string_view text, int decimals);

struct FrequencyWords {
  int thz = 0;        // whole THz
  int ghzTenths = 0;  // the fraction in 0.1 GHz
};
// Two-register frequency: f = first + 0.0001 x second.
double frequencyFromRegisters(long first, long second);
FrequencyWords frequencyToRegisters(double thz);

// Power in 0.01 dBm; a negative power goes out as two's complement.
double powerFromRegister(long word, bool isSigned = true);
std::optional<int> powerToRegister(double dBm);

// Fine tuning: one signed register in MHz, shown in GHz.
double fineTuneFromRegister(long word);
std::optional<int> fineTuneToRegister(double ghz);

// Wavelength (nm) <-> frequency (THz) through the speed of light; 0 stays 0.
inline constexpr double kFreqToLambda = 299792.458;
double convertFreqLambda(double value, double c = kFreqToLambda);

}  // namespace lorvex
