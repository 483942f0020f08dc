#pragma once
// lorvex-sim's options and run-time commands, one table. From it come the command-line
// parser (OptionParser.h), the usage text (Usage.h) and the stdin commands (Commands.h);
// an option that can also change while serving carries its command in the same row.

#include <climits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "LaserModel.h"
#include "RegisterDevice.h"

namespace sim {

struct Setup;
struct OptionValue;
struct Target;

// What follows an option's name on the command line.
enum class Kind {
  Flag,    // nothing
  Number,  // decimal, 0x hex or 0 octal, as C reads them
  Text,
  Help,  // nothing; prints the usage and ends the program
};

// The profiles an option applies to; given with another, it is refused.
enum class Scope {
  Any,
  Registers,  // the register devices, and the lasers in a chassis
  Text,       // the LXAM1xx text device
  Chassis,
  Image,  // --make-ray and its settings, which serve nothing
};

// The words after a run-time command's verb.
enum class Words { None, Number, Text, TwoNumbers, NumberText };

// What the served device must have for a run-time command; without it, the command is refused.
enum class Reach {
  Server,     // the port: any profile
  Registers,  // a register device, or a chassis with lasers
  Lasers,     // laser models, also those in a chassis
  IcrBoard,
  AnalogArray,
  Text,
  Chassis,
};

enum class Outcome { Done, Refused, Quit };

// The numbers a value may be, both ends included.
struct Range {
  long low = LONG_MIN;
  long high = LONG_MAX;
  bool contains(long n) const { return n >= low && n <= high; }
};

// An option's value is an int, as its setting is.
inline constexpr Range kAnyInt{INT_MIN, INT_MAX};
inline constexpr Range kNotNegative{0, INT_MAX};
inline constexpr Range kNotNegativeLong{0, LONG_MAX};
// An hour: a longer time is a mistake on the command line.
inline constexpr Range kMilliseconds{0, 3600000};

// A run-time command's words after the verb; the numbers are set as Words asks.
struct CommandWords {
  std::string a, b;
  long n = 0, m = 0;
};

struct Option {
  // On the command line: "--cp-ms"; empty for a command that exists only at run time.
  std::string_view name{};
  std::string_view alias{};
  Kind kind = Kind::Flag;
  std::string_view value{};  // what the help calls the value: N, TEXT, ...
  Range range = kAnyInt;     // of a number value
  Scope scope = Scope::Any;
  // Refuses a text value with the message after "lorvex-sim: "; nullopt takes it.
  std::optional<std::string> (*check)(const std::string& text) = nullptr;
  void (*set)(Setup&, const OptionValue&) = nullptr;
  void (*edit)(LaserConfig&, const OptionValue&) = nullptr;  // on top of the preset, after every option
  std::string_view help{};

  // At run time (with --stdin-control): "cp"; empty for an option alone.
  std::string_view command{};
  Words words = Words::None;
  std::string_view commandValue{};  // as value, for the help: "MS", "0|1", "REG VALUE"
  Range commandRange{};             // of the first number
  Reach reach = Reach::Server;
  // What the command does, called only with the words and the device parts the row asks
  // for: one of these. The first three always take effect.
  void (*act)(const Target&, const CommandWords&) = nullptr;
  void (*eachDevice)(RegisterDevice&, const CommandWords&) = nullptr;  // every register device reached
  void (*eachLaser)(LaserModel&, const CommandWords&) = nullptr;       // every laser reached
  Outcome (*run)(const Target&, const CommandWords&) = nullptr;        // when it may refuse, or quits
  std::string_view commandHelp{};
};

// In the order the usage lists them.
std::span<const Option> options();
// nullptr when no option has this name (or alias).
const Option* findOption(std::string_view name);
// nullptr when no row has this run-time command.
const Option* findCommand(std::string_view verb);

}  // namespace sim
