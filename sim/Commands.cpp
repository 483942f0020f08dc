/*
 * Runs one line of text as a command on the simulated devices. applyCommand splits the line into a
 * verb and up to two words, finds the verb's row, and lets carryOut call the row's handlers only
 * once the target has what the row reaches and its numbers parse. A failed check is reported as a
 * bad command, an exception with its own message, and neither ends the session: only a Quit
 * outcome returns false.
 */
#include "Commands.h"

#include <exception>
#include <optional>
#include <sstream>

#include "AnalogArrayModel.h"
#include "IcrBoardModel.h"
#include "Options.h"
#include "link/NumberText.h"

namespace sim {

namespace {

bool reaches(Reach reach, const Target& t) {
  switch (reach) {
    case Reach::Server:
      return true;
    case Reach::Registers:
      return !t.devices().empty();
    case Reach::Lasers:
      return !t.lasers().empty();
    // A null t.registers casts to null, so this is false without a register device. Chassis lasers
    // are not looked at here, unlike for Registers and Lasers.
    case Reach::IcrBoard:
      return dynamic_cast<IcrBoardModel*>(t.registers) != nullptr;
    case Reach::AnalogArray:
      return dynamic_cast<AnalogArrayModel*>(t.registers) != nullptr;
    case Reach::Text:
      return t.text != nullptr;
    case Reach::Chassis:
      return t.chassis != nullptr;
  }
  return false;
}

// Reads the numbers the row's words are; false when one is missing, not a number, or
// the first is out of the row's range.
bool readNumbers(const Option& o, CommandWords& w) {
  if (o.words == Words::None || o.words == Words::Text) return true;
  // Decimal, 0x hex or 0 octal, as C reads them.
  const auto n = lorvex::numtext::parseCLong(w.a, 0);
  // Only the first number is held to the row's range; the second just has to parse.
  if (!n || !o.commandRange.contains(*n)) return false;
  w.n = *n;
  if (o.words != Words::TwoNumbers) return true;
  const auto m = lorvex::numtext::parseCLong(w.b, 0);
  if (!m) return false;
  w.m = *m;
  return true;
}

Outcome carryOut(const Option& o, const Target& t, const CommandWords& w) {
  // A row with run is finished here, and its other handlers are skipped.
  if (o.run) return o.run(t, w);
  if (o.act) o.act(t, w);
  if (o.eachDevice)
    for (RegisterDevice* d : t.devices()) o.eachDevice(*d, w);
  if (o.eachLaser)
    for (LaserModel* l : t.lasers()) o.eachLaser(*l, w);
  return Outcome::Done;
}

}  // namespace

std::vector<RegisterDevice*> Target::devices() const {
  std::vector<RegisterDevice*> all;
  if (registers) all.push_back(registers);
  // Slots count from 1 and empty ones are skipped: lasers in slots 1 and 3 give two entries, in
  // that order.
  for (int slot = 1; chassis && slot <= ChassisDevice::kSlots; ++slot)
    if (LaserModel* l = chassis->laser(slot)) all.push_back(l);
  return all;
}

std::vector<LaserModel*> Target::lasers() const {
  std::vector<LaserModel*> all;
  for (RegisterDevice* d : devices())
    if (auto* l = dynamic_cast<LaserModel*>(d)) all.push_back(l);
  return all;
}

bool applyCommand(const std::string& line, const Target& t, std::ostream& err) {
  std::istringstream in(line);
  std::string verb;
  CommandWords w;
  in >> verb >> w.a >> w.b;
  // A blank line is accepted silently.
  if (verb.empty()) return true;
  const Option* o = findCommand(verb);
  Outcome outcome = Outcome::Refused;
  try {
    if (o && reaches(o->reach, t) && readNumbers(*o, w)) outcome = carryOut(*o, t, w);
  } catch (const std::exception& e) {
    // A setter's own refusal says more than "bad command".
    err << "lorvex-sim: " << line << ": " << e.what() << '\n';
    return true;
  }
  if (outcome == Outcome::Refused) err << "lorvex-sim: bad command: " << line << '\n';
  return outcome != Outcome::Quit;
}

}  // namespace sim
