#pragma once
// What the rows of the option table (Options.cpp) do, where it takes more than a line.

#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "LaserModel.h"
#include "Options.h"
#include "Setup.h"

namespace sim {

// --profile: nullopt for a known name, else the message naming the known ones.
std::optional<std::string> profileProblem(const std::string& name);
// A name profileProblem takes.
void setProfile(Setup& s, const OptionValue& v);

// --dl-fail.
std::optional<std::string> downloadFaultProblem(const std::string& step);

// "2,3,4" -> {2, 3, 4}; nullopt on anything but a comma list of numbers.
std::optional<std::vector<int>> parseSlots(const std::string& list);
std::optional<std::string> slotsProblem(const std::string& list);

// Run-time commands.
Outcome photodiodeRange(const Target& t, const CommandWords& w);  // pd-range CH VALUE
Outcome inputPower(const Target& t, const CommandWords& w);       // aa-power CH DBM
Outcome downloadFault(const Target& t, const CommandWords& w);    // dl-fail STEP
Outcome writeReport(const Target& t, const CommandWords& w);      // report FILE

}  // namespace sim
