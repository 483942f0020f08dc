#pragma once
// What lorvex-sim's command line builds (OptionParser.h), and the device it serves.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChassisDevice.h"
#include "Device.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "RegisterDevice.h"
#include "ScpiDevice.h"

namespace sim {

struct Option;

enum class Profile { Laser, Text, ChassisIdp, ChassisDx };

// An option's value as the command line gave it: the number (for a number option) and the text.
struct OptionValue {
  int number = 0;
  std::string text;
};

// A register-device option, kept to apply on top of the preset: before or after
// --profile, it wins.
struct LaserEdit {
  void (*edit)(LaserConfig&, const OptionValue&);
  OptionValue value;
};

struct Setup {
  Profile profile = Profile::Laser;
  std::string profileName = "laser";  // as published
  LaserConfig preset;                 // of the last register-device profile named
  std::vector<LaserEdit> laserEdits;
  ScpiConfig text;
  ChassisConfig chassis;
  ServerOptions server;       // but the rate and the publishing, settled by serverOptions()
  std::optional<int> baud;    // unset: the profile's rate
  bool stdinControl = false;  // stdin lines are commands (Commands.h)
  bool publish = true;
  std::optional<std::string> makeRay;  // write a firmware image there instead of serving
  std::optional<int> rayBytes, raySeed;
  std::vector<const Option*> given;  // the options named, in order, for the profile check

  bool isChassis() const { return profile == Profile::ChassisIdp || profile == Profile::ChassisDx; }
  // The preset as served (its NOP pending flags take a while), with the edits on top.
  LaserConfig laserConfig() const;
  ServerOptions serverOptions() const;
};

// Why `s` cannot be served (the message after "lorvex-sim: "); nullopt when it can.
std::optional<std::string> setupProblem(const Setup& s);

// The device a setup serves, and its parts run-time commands reach (null where absent).
struct BuiltDevice {
  std::unique_ptr<Device> device;
  RegisterDevice* registers = nullptr;
  ScpiDevice* text = nullptr;
  ChassisDevice* chassis = nullptr;
};

// Throws as the devices do for a setup they refuse (a chassis slot past 1..4).
BuiltDevice buildDevice(const Setup& s);

}  // namespace sim
