#pragma once
// lorvex-sim's run-time commands: with --stdin-control each stdin line is one
// ("silent 1"), as the option table (Options.h) defines them.

#include <ostream>
#include <string>
#include <vector>

#include "ChassisDevice.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "RegisterDevice.h"
#include "ScpiDevice.h"

namespace sim {

// What run-time commands act on; the pointers not of the running profile are null.
struct Target {
  PtyServer& server;
  RegisterDevice* registers = nullptr;
  ScpiDevice* text = nullptr;
  ChassisDevice* chassis = nullptr;

  // The register devices "cp" and "set" reach: the served one, or the lasers of a chassis.
  std::vector<RegisterDevice*> devices() const;
  // Those of them that are lasers.
  std::vector<LaserModel*> lasers() const;
};

// Applies one command line; false on "quit". What is refused, or fails, is reported
// on `err` and changes nothing.
bool applyCommand(const std::string& line, const Target& t, std::ostream& err);

}  // namespace sim
