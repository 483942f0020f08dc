/*
 * Simulates a text-command device on a byte stream. onBytes() gathers a command from ':' or '*' up
 * to ';', answer() works out the reply, and emit() queues it. Bytes outside a command are only
 * counted, and their "AAAA" replies go through emit() too, so a requested truncation can cut
 * either sort. The receive state is used without a lock, while the wavelength and the firmware
 * line count are also reached by the public accessors and are guarded by mu_.
 */
#include "ScpiDevice.h"

#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Drift.h"
#include "PtyServer.h"
#include "TextFields.h"
#include "link/NumberText.h"

namespace sim {

namespace {

// Hundredths as "x.xx", without the "-0.00" a float format can give.
std::string hundredths(int v) {
  // The sign is printed apart from the digits because whole hundredths divide to zero: -5 gives a
  // = 5 and "-0.05", where -5 / 100 alone would lose the minus. -305 gives "-3.05".
  const int a = std::abs(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d.%02d", v < 0 ? "-" : "", a / 100, a % 100);
  return buf;
}

// Space to '~'. Carriage return and line feed fall outside, so a line end in the middle of a
// command turns what came before it into junk.
bool printable(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

ScpiDevice::ScpiDevice(const ScpiConfig& cfg)
    : serial_(cfg.serial),
      model_(cfg.model),
      fwVersion_(cfg.fwVersion),
      powerWobble_(cfg.powerWobble),
      wavelength_(cfg.wavelength),
      junkGap_(cfg.junkGap) {}

void ScpiDevice::onBytes(std::span<const std::uint8_t> bytes, TimePoint now, std::vector<Answer>& out) {
  if (bytes.empty()) return;
  // The pause is measured before lastByte_ moves on. It clears only the junk count; a
  // half-received command survives any pause.
  if (junk_ > 0 && junkGap_.count() > 0 && now - lastByte_ > junkGap_) junk_ = 0;
  lastByte_ = now;
  for (std::uint8_t b : bytes) {
    if (!command_.empty()) {
      // A ';' is taken even at the length limit, so a command with kMaxCommand bytes gathered can
      // still end. Any other byte at that point makes the whole of it junk.
      if (printable(b) && (b == ';' || command_.size() < kMaxCommand)) {
        command_.push_back(static_cast<char>(b));
        if (b == ';') {
          Answer a = answer(command_, now);
          command_.clear();
          emit(std::move(a.reply), a.requestBytes, a.newBaud, out);
        }
        continue;
      }
      // Not text after all: the bytes so far were junk, and this one is judged afresh.
      junk_ += command_.size();
      command_.clear();
    }
    if (b == ':' || b == '*') command_.push_back(static_cast<char>(b));
    else ++junk_;
    // For example, nine command bytes spoiled by a line feed make junk_ 10: two replies go out and
    // 2 bytes stay counted towards the next one.
    for (; junk_ >= 4; junk_ -= 4) emit(toBytes("AAAA"), 4, 0, out);
  }
}

// Only received input is dropped. The tail of a truncated reply stays in carry_ and still leads
// the next one.
void ScpiDevice::resetInput() {
  command_.clear();
  junk_ = 0;
}

void ScpiDevice::emit(Bytes reply, std::size_t requestBytes, int newBaud, std::vector<Answer>& out) {
  Bytes wire = std::move(carry_);
  carry_.clear();
  // The exchange reads and clears the flag in one step, so one request cuts one reply. "OK;" is
  // split at 3 / 2 = 1: "O" goes out now and "K;" waits in carry_.
  if (truncate_.exchange(false)) {
    const auto half = reply.begin() + static_cast<std::ptrdiff_t>(reply.size() / 2);
    carry_.assign(half, reply.end());
    reply.erase(half, reply.end());
  }
  wire.insert(wire.end(), reply.begin(), reply.end());
  out.push_back(Answer{std::move(wire), requestBytes, newBaud});
}

Answer ScpiDevice::answer(std::string_view command, TimePoint now) {
  Answer a;
  a.requestBytes = command.size();
  // Returns a copy of `a`, so newBaud has to be set before this is called.
  auto reply = [&](const std::string& s) {
    a.reply = toBytes(s);
    return a;
  };
  // Only ':' commands exist; '*' ones are recognised as commands but unknown.
  if (command.size() < 2 || command.front() != ':') return reply("ERROR unknown;");
  const std::string_view body = trim(command.substr(1, command.size() - 2));
  if (body.empty()) return reply("OK;");  // end of firmware

  const std::size_t blank = body.find(' ');
  std::string head = lorvex::numtext::upper(std::string(body.substr(0, blank)));
  std::string_view arg = blank == std::string_view::npos ? std::string_view{} : trim(body.substr(blank));
  if (!head.empty() && head.back() == '?' && arg.empty()) {  // ":X?;" asks like ":X ?;"
    head.pop_back();
    arg = "?";
  }
  const bool query = arg.empty() || arg == "?";

  // Held to the end of the function. wavelength() and the other locking accessors must not be
  // called from here, since the mutex is not recursive.
  std::lock_guard lock(mu_);
  if (head == "SYSTEM:CONFIG:SERIAL" && query) return reply("SERIAL " + serial_ + ';');
  if (head == "SYSTEM:CONFIG:MODEL" && query) return reply("MODEL " + model_ + ';');
  if (head == "SYSTEM:CONFIG:FWVERSION" && query) return reply("FWVERSION " + std::to_string(fwVersion_) + ';');
  if (head == "SYSTEM:POWER:MIN" && query) return reply("POWER:MIN -10.00 dBm;");
  if (head == "SYSTEM:POWER:MAX" && query) return reply("POWER:MAX 10.00 dBm;");
  if (head == "SYSTEM:WAVELENGTH:MIN" && query)
    return reply("WAVELENGTH:MIN " + std::to_string(kMinWavelength) + " nm;");
  if (head == "SYSTEM:WAVELENGTH:MAX" && query)
    return reply("WAVELENGTH:MAX " + std::to_string(kMaxWavelength) + " nm;");
  if (head == "SYSTEM:POWER" && query) {
    const double t = std::chrono::duration<double>(now - origin_).count();
    return reply("POWER " + hundredths(kPowerReading + drift(powerWobble_, 11.0, t)) + " dBm;");
  }
  if (head == "SYSTEM:WAVELENGTH") {
    if (!query) {
      const auto n = lorvex::numtext::parseFromCharsInt(arg);
      if (!n) return reply("ERROR value;");
      if (*n < kMinWavelength || *n > kMaxWavelength) return reply("ERROR range;");
      wavelength_ = *n;
    }
    return reply("WAVELENGTH " + std::to_string(wavelength_) + " nm;");
  }
  if (head == "SYSTEM:CONFIG:BAUDRATE") {
    // There is no query form: a missing argument or "?" is no number and ends in "ERROR value;".
    const auto rate = lorvex::numtext::parseFromCharsInt(arg);
    if (!rate || !isStandardBaud(*rate)) return reply("ERROR value;");
    a.newBaud = *rate;
    return reply("BAUDRATE " + std::to_string(*rate) + ';');
  }
  static constexpr std::string_view kKnown[] = {
      "SYSTEM:CONFIG:SERIAL", "SYSTEM:CONFIG:MODEL",   "SYSTEM:CONFIG:FWVERSION", "SYSTEM:POWER:MIN",
      "SYSTEM:POWER:MAX",     "SYSTEM:WAVELENGTH:MIN", "SYSTEM:WAVELENGTH:MAX",   "SYSTEM:POWER",
  };
  // Queries of these heads have returned above, so only one with an unusable argument gets here.
  // The test must precede the prefix test below, which would count it as a firmware line.
  if (std::find(std::begin(kKnown), std::end(kKnown), head) != std::end(kKnown)) return reply("ERROR value;");
  if (head.starts_with("SYSTEM:")) {
    ++firmwareLines_;
    return reply("OK;");
  }
  return reply("ERROR unknown;");
}

int ScpiDevice::wavelength() const {
  std::lock_guard lock(mu_);
  return wavelength_;
}

// Takes the value as it is; the min..max check belongs to the wire command alone.
void ScpiDevice::setWavelength(int nm) {
  std::lock_guard lock(mu_);
  wavelength_ = nm;
}

int ScpiDevice::firmwareLines() const {
  std::lock_guard lock(mu_);
  return firmwareLines_;
}

void ScpiDevice::setFirmwareLines(int n) {
  std::lock_guard lock(mu_);
  firmwareLines_ = n;
}

}  // namespace sim
