/*
 * Plays a chassis that takes text commands and passes register requests on to one laser model per
 * slot. onBytes() gathers characters in command_ until a ';', answer() picks the action by its
 * verb, and bypass() turns the fields into a register frame, runs it through the slot's laser and
 * prints the reply in hex. A successful "pass" has to come before "quiet" and "byp"; the login
 * then lasts until a failed "pass" or logout().
 */
#include "ChassisDevice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "TextFields.h"
#include "link/Frame.h"
#include "link/NumberText.h"

namespace sim {

namespace {

// Empty parts are kept, so "1,1," gives three fields and fails a count check rather than passing
// as two. The parts are views into `s`, whose buffer must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t at; (at = s.find(sep)) != std::string_view::npos; s.remove_prefix(at + 1))
    parts.push_back(trim(s.substr(0, at)));
  parts.push_back(trim(s));
  return parts;
}

// A whole number in `base` no greater than `max`; nullopt otherwise.
std::optional<int> parseField(std::string_view s, int base, int max) {
  const auto v = lorvex::numtext::parseFromCharsInt(s, base);
  if (!v || *v < 0 || *v > max) return std::nullopt;
  return v;
}

// Gives lower-case digits without prefix or padding: 10 becomes "a", 0 becomes "0". to_chars
// writes no terminator, so the string ends at r.ptr.
std::string hex(int v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

constexpr std::string_view kErr = "ERR;";

}  // namespace

ChassisDevice::ChassisDevice(const ChassisConfig& cfg) : kind_(cfg.kind), password_(cfg.password) {
  for (int slot : cfg.slots) {
    if (slot < 1 || slot > kSlots) throw std::out_of_range("chassis slot out of range: " + std::to_string(slot));
    // A fresh copy per slot keeps the serial suffixes from piling up. A slot listed twice ends up
    // with the later laser.
    LaserConfig lc = cfg.laser;
    lc.serial += '-' + std::to_string(slot);
    lasers_[static_cast<std::size_t>(slot - 1)] = std::make_unique<LaserModel>(lc);
  }
}

LaserModel* ChassisDevice::laser(int slot) {
  if (slot < 1 || slot > kSlots) return nullptr;
  return lasers_[static_cast<std::size_t>(slot - 1)].get();
}

void ChassisDevice::onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) {
  for (std::uint8_t b : bytes) {
    // Line ends and binary (a register probe's zero bytes) are no part of a command.
    if (b < 0x20 || b >= 0x7F) continue;
    if (b != ';') {
      // At the limit the buffer is emptied and this character dropped too; gathering starts again
      // with the next one.
      if (command_.size() < kMaxCommand) command_.push_back(static_cast<char>(b));
      else command_.clear();
      continue;
    }
    // Counted before the buffer is cleared; the 1 stands for the ';'. Skipped bytes are not
    // included.
    const std::size_t length = command_.size() + 1;
    // The command is passed as a view of command_, so clearing has to wait until the answer is
    // built.
    const std::string text = answer(trim(command_), now);
    command_.clear();
    out.push_back(Answer{Bytes(text.begin(), text.end()), length});
  }
}

std::string ChassisDevice::answer(std::string_view command, TimePoint now) {
  if (garbage_) return "zz,qq,!!;";
  const std::size_t blank = command.find(' ');
  std::string verb(command.substr(0, blank));
  const std::string_view args = blank == std::string_view::npos ? std::string_view{} : trim(command.substr(blank));
  // Only the verb is lowered; the arguments keep their case, which the password comparison depends
  // on.
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool idp = kind_ == ChassisKind::Idp;

  if (verb == "*idn?" && args.empty()) return idp ? "CoBrite IDP 4-slot chassis SN 4711;" : "CBDX 2.0 chassis SN 0815;";
  if (verb == "wav?") {
    const auto f = split(args, ',');
    if (f.size() != 3 || f[0] != "1" || f[1] != "1") return std::string(kErr);
    // The bound lies above kSlots on purpose of the reply: slot 7 answers "illegal slot;", while
    // 1000 or a non-number answers "ERR;".
    const auto slot = parseField(f[2], 10, 999);
    if (!slot) return std::string(kErr);
    return laser(*slot) ? "1550.000;" : "illegal slot;";
  }
  if (verb == "pass") {
    // A wrong password also ends an existing login, and an empty one is refused whatever password
    // is configured.
    loggedIn_ = !args.empty() && args == password_;
    if (loggedIn_) return idp ? "password accepted;" : ";";
    return idp ? "password rejected;" : "denied: bad password;";
  }
  if (verb == "quiet") {
    if (!loggedIn_ || (args != "0" && args != "1")) return std::string(kErr);
    return ";";
  }
  if (verb == "byp") {
    // The IDP echoes the command; the console skips up to the line feed.
    const std::string echo = idp ? std::string(command) + ";\n" : std::string();
    return echo + bypass(args, now);
  }
  return "ERR unknown;";
}

std::string ChassisDevice::bypass(std::string_view args, TimePoint now) {
  if (!loggedIn_) return std::string(kErr);
  const auto f = split(args, ',');
  if (f.size() != 7 || f[0] != "1" || f[1] != "1") return std::string(kErr);
  const auto slot = parseField(f[2], 10, kSlots);
  const auto rw = parseField(f[3], 10, 1);
  const auto reg = parseField(f[4], 16, 0xFF);
  const auto hi = parseField(f[5], 16, 0xFF);
  const auto lo = parseField(f[6], 16, 0xFF);
  if (!slot || !rw || !reg || !hi || !lo) return std::string(kErr);
  LaserModel* l = laser(*slot);
  if (!l) return std::string(kErr);

  // The two data fields join into one 16-bit value: "1,c2" becomes 1 * 256 + 194 = 450.
  const Frame reply = l->handle(lorvex::buildRequest(*reg, *hi * 256 + *lo, *rw == 1), now);
  std::vector<int> fields = {reply[0], reply[1]};
  // For an AEA reply the data bytes hold the string's length; for other replies they are plain
  // data and are printed as they stand.
  const int length = reply[2] << 8 | reply[3];
  if ((reply[0] & 3) != kStatusAEA || length == 0) {
    fields.insert(fields.end(), {reply[2], reply[3]});
  } else {
    // Fetch the string as a console would, two bytes a read, dropping the pad byte.
    const Frame aea = lorvex::buildRequest(kAeaRegister, 0, false);
    // A length of 5 takes three reads, and the last adds only its first byte. One failed read
    // turns the whole answer into "ERR;".
    for (int i = 0; i < length; i += 2) {
      const Frame part = l->handle(aea, now);
      if ((part[0] & 3) != kStatusOk) return std::string(kErr);
      fields.push_back(part[2]);
      if (i + 1 < length) fields.push_back(part[3]);
    }
    // Overwrites the second string byte, or the only one when the length is 1: there are at least
    // three fields here, so the index is 2 or 3.
    if (bigField_) fields[std::min<std::size_t>(3, fields.size() - 1)] = 0x1FF;
  }
  std::string text;
  for (int v : fields) text += (text.empty() ? "" : ",") + hex(v);
  return text + ';';
}

}  // namespace sim
