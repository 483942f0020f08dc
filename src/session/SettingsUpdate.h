#pragma once
// The Settings tab's traffic with the laser, computed without a window: the texts
// that fill the tab from the parameter store and the register writes of Update.

#include <optional>
#include <string>
#include <vector>

namespace lorvex {
class Parameters;
class RegisterLink;
}  // namespace lorvex

namespace lorvex::session::settings {

struct RowTexts {
  std::string min;
  std::string max;
  std::string current;
};

// The tuning and power rows as filled from the store.
struct DisplayTexts {
  RowTexts power;
  std::string powerEntry;
  RowTexts frequency;
  std::string frequencyEntry;
  RowTexts wavelength;
  RowTexts ftf;
  std::string ftfEntry;
  RowTexts ftfNm;
  bool silkSweep = false;  // the Silk Sweep rows are shown
};

// FREQTOLAMBDA from the store, or the speed of light when it is missing.
double freqToLambda(const Parameters& parameters);
// Silk Sweep rows and registers are in use: SilkSweepAllowed and a range above 0.
bool silkSweepInUse(const Parameters& parameters);
DisplayTexts displayFromParameters(const Parameters& parameters);

// The Silk Sweep rows as read from the laser; every label and entry takes its own
// read, so REG_Ssweepamp, REG_Ssweepspeed and REG_Ssweeptrigger are each read twice.
struct SilkSweepTexts {
  RowTexts range;
  std::string rangeEntry;
  RowTexts speed;
  std::string speedEntry;
  std::string triggerCurrent;
  std::string triggerEntry;
};
SilkSweepTexts readSilkSweep(const Parameters& parameters, RegisterLink& link);

// The entry texts Update reads.
struct EntryTexts {
  std::string frequency;
  std::string power;
  std::string ftf;
  std::string range;
  std::string speed;
  std::string trigger;
};

struct RegisterWrite {
  int reg = 0;
  int data = 0;
  bool operator==(const RegisterWrite&) const = default;
};

// The entries Update reads, in the order it writes them.
enum class Entry { Frequency, Power, FTF, Range, Speed, Trigger };

struct WritePlan {
  std::vector<RegisterWrite> writes;  // in order
  bool complete = false;              // false: an entry that is not a number (or does not fit a register) ended it
  std::optional<Entry> stoppedAt;     // the entry that ended it, when not complete
};

// Update's writes: the frequency when it differs from `fcf` by more than 0.0001 THz, the
// power, the fine tune, and the Silk Sweep registers when `silkSweep`. Conversions are
// decimal-exact (193.4125 writes 193 and 4125); negative words go out as two's complement.
WritePlan planSetDevice(const EntryTexts& texts, double fcf, bool silkSweep);

}  // namespace lorvex::session::settings
