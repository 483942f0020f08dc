/*
 * Checks the text given to options and carries out run-time commands on the served device. The
 * functions ending in Problem return a message for a bad value or nullopt, and setProfile relies
 * on that check having passed. Commands refuse text they can't parse before touching a device, but
 * leave matching the device to the command to their caller.
 */
#include "OptionActions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "AnalogArrayModel.h"
#include "FirmwareDownload.h"
#include "IcrBoardModel.h"
#include "Presets.h"
#include "link/NumberText.h"

namespace sim {

namespace {

// The profiles that are not register devices (those are in Presets.h).
struct NamedProfile {
  std::string_view name;
  Profile profile;
};
constexpr NamedProfile kOtherProfiles[] = {
    {"text", Profile::Text},
    {"chassis-idp", Profile::ChassisIdp},
    {"chassis-dx", Profile::ChassisDx},
};

const NamedProfile* otherProfile(std::string_view name) {
  for (const NamedProfile& p : kOtherProfiles)
    if (p.name == name) return &p;
  return nullptr;
}

// A number past anything a setter takes stays past it, rather than wrapping into range.
int clampToInt(long n) { return static_cast<int>(std::clamp(n, -1L, 0x10000L)); }

}  // namespace

std::optional<std::string> profileProblem(const std::string& name) {
  if (otherProfile(name) || registerPreset(name)) return std::nullopt;
  std::string known;
  for (std::string_view p : registerPresetNames()) known += " " + std::string(p) + ",";
  for (const NamedProfile& p : kOtherProfiles) known += " " + std::string(p.name) + ",";
  // Each name was added with a trailing comma, so the last comma becomes the closing bracket.
  known.back() = ')';
  return "unknown profile: " + name + " (known:" + known;
}

void setProfile(Setup& s, const OptionValue& v) {
  s.profileName = v.text;
  if (const NamedProfile* p = otherProfile(v.text)) {
    s.profile = p->profile;
    return;
  }
  // Laser stands for every register device here, ICR boards and analog arrays too; the preset's
  // family tells them apart. An unknown name would dereference an empty optional.
  s.profile = Profile::Laser;
  s.preset = *registerPreset(v.text);
}

std::optional<std::string> downloadFaultProblem(const std::string& step) {
  if (parseDownloadFault(step)) return std::nullopt;
  return std::string("--dl-fail takes one of ") + kDownloadFaultNames + ", not " + step;
}

std::optional<std::vector<int>> parseSlots(const std::string& list) {
  std::vector<int> slots;
  std::istringstream in(list);
  // An empty list yields no items and so an empty vector, not nullopt; one bad item rejects the
  // whole list.
  for (std::string item; std::getline(in, item, ',');) {
    const auto n = lorvex::numtext::parseCLong(item, 0);
    if (!n) return std::nullopt;
    slots.push_back(static_cast<int>(*n));
  }
  return slots;
}

std::optional<std::string> slotsProblem(const std::string& list) {
  if (parseSlots(list)) return std::nullopt;
  return "--slots: not a list of slots: " + list;
}

Outcome photodiodeRange(const Target& t, const CommandWords& w) {
  // The reference cast throws std::bad_cast on another device. Clamping turns 70000 into 65536 and
  // -5 into -1, both still outside 16 bits.
  dynamic_cast<IcrBoardModel&>(*t.registers).setPdRange(clampToInt(w.n), clampToInt(w.m));
  return Outcome::Done;
}

Outcome inputPower(const Target& t, const CommandWords& w) {
  const auto dbm = lorvex::numtext::parseDecimal(w.b);
  if (!dbm) return Outcome::Refused;
  // Far past the register's range stays past it, so the setter reports it.
  const long hundredths = std::lround(std::clamp(*dbm * 100, -1e6, 1e6));
  // The setter gets hundredths of a dBm, rounded: -3.456 arrives as -346.
  dynamic_cast<AnalogArrayModel&>(*t.registers).setInputPower(clampToInt(w.n), static_cast<int>(hundredths));
  return Outcome::Done;
}

Outcome downloadFault(const Target& t, const CommandWords& w) {
  const auto fault = parseDownloadFault(w.a);
  if (!fault) return Outcome::Refused;
  for (LaserModel* l : t.lasers()) l->setDownloadFault(*fault);
  return Outcome::Done;
}

// The text device's state for a test to read. Written aside and renamed, so a reader
// never sees half of it.
Outcome writeReport(const Target& t, const CommandWords& w) {
  const std::string& file = w.a;
  if (file.empty()) return Outcome::Refused;
  // Kept in the target's own folder, since a rename can't cross file systems.
  const std::string aside = file + ".part";
  {
    // The inner block closes the stream, so its buffered text is written out before the rename.
    std::ofstream out(aside, std::ios::trunc);
    out << "wavelength " << t.text->wavelength() << "\nfirmware-lines " << t.text->firmwareLines() << "\n";
    if (!out) return Outcome::Refused;
  }
  return std::rename(aside.c_str(), file.c_str()) == 0 ? Outcome::Done : Outcome::Refused;
}

}  // namespace sim
