/*
 * Turns stored laser parameters into display texts, and entry texts into an ordered list of
 * register writes. displayFromParameters works from the store alone, while readSilkSweep also
 * queries the laser through the link; planSetDevice touches neither and returns a plan for its
 * caller to send. The two directions mirror each other's scaling: fine tune and sweep speed are
 * shown at 0.001 per count and written at 1000 counts per unit. An entry that cannot be converted
 * yields an empty optional, which ends the plan there.
 */
#include "session/SettingsUpdate.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "session/SettingsLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

namespace lorvex::session::settings {

namespace {

using numtext::formatFixed;
using numtext::parseDecimalInBlanks;
using numtext::parseWholeInBlanks;

// A value that gives no number counts as 0, so a missing FTF shows as 0.000 and a missing
// SilkSweepRange keeps the sweep rows off.
double number(const Parameters& p, const char* key) { return p.Get_Parameter(key).asNumber().value_or(0.0); }

// Power words are signed: what Update writes as two's complement reads back as negative.
double powerDbm(const Parameters& p, const char* key) {
  return powerFromRegister(static_cast<long>(p.Get_Parameter(key).asInt().value_or(0)), true);
}

std::string fixed3(std::optional<double> v) { return v ? formatFixed(*v, 3) : std::string(); }

std::string whole(long long v) {
  char buf[24];
  // to_chars writes no terminator, so the string is built from the range; 24 characters hold any
  // 64-bit value with its sign.
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

long readRegister(RegisterLink& link, int reg) {
  const Reply r = link.ITLA(reg);
  // A reply without a number becomes 0, which the rows show just like a register that holds 0.
  return r.isNumber() ? r.number() : 0;
}

// A signed register carries -32768..32767.
std::optional<int> signedWord(std::optional<long long> n) {
  // Checked ahead of toWord16 because 40000, taken as a signed word, would read back as -25536.
  if (!n || *n < -32768 || *n > 32767) return std::nullopt;
  return toWord16(*n);
}

std::optional<int> word(std::optional<long long> n) { return n ? toWord16(*n) : std::nullopt; }

// value x 10^decimals of a text that must be a number.
std::optional<long long> scaled(const std::string& text, int decimals) {
  if (!parseDecimalInBlanks(text)) return std::nullopt;
  return truncateScaled(text, decimals);
}

}  // namespace

double freqToLambda(const Parameters& parameters) {
  return parameters.Get_Parameter(keys::FREQTOLAMBDA).asNumber().value_or(kFreqToLambda);
}

bool silkSweepInUse(const Parameters& parameters) {
  return parameters.Get_Parameter(keys::SilkSweepAllowed).isTrue() && number(parameters, keys::SilkSweepRange) > 0;
}

DisplayTexts displayFromParameters(const Parameters& p) {
  const double c = freqToLambda(p);
  const double lfl = number(p, keys::LFL), lfh = number(p, keys::LFH), fcf = number(p, keys::FCF);
  const double ftfr = 0.001 * number(p, keys::FTFR), ftf = 0.001 * number(p, keys::FTF);
  DisplayTexts d;
  d.power = {formatFixed(powerDbm(p, keys::OPSL), 2), formatFixed(powerDbm(p, keys::OPSH), 2),
             formatFixed(powerDbm(p, keys::SetPower), 2)};
  d.powerEntry = d.power.current;
  d.frequency = {formatFixed(lfl, 3), formatFixed(lfh, 3), formatFixed(fcf, 3)};
  d.frequencyEntry = d.frequency.current;
  // Wavelength falls as frequency rises, so the highest frequency gives the minimum and the lowest
  // the maximum; ftfNm swaps its signs for the same reason.
  d.wavelength = {formatFixed(convertFreqLambda(lfh, c), 3), formatFixed(convertFreqLambda(lfl, c), 3),
                  formatFixed(convertFreqLambda(fcf, c), 3)};
  d.ftf = {formatFixed(-ftfr, 3), formatFixed(ftfr, 3), formatFixed(ftf, 3)};
  d.ftfEntry = d.ftf.current;
  d.ftfNm = {fixed3(FTFnmconv(fcf, ftfr, c)), fixed3(FTFnmconv(fcf, -ftfr, c)), fixed3(FTFnmconv(fcf, ftf, c))};
  d.silkSweep = silkSweepInUse(p);
  return d;
}

SilkSweepTexts readSilkSweep(const Parameters& p, RegisterLink& link) {
  SilkSweepTexts s;
  s.range.min = whole(0);
  s.range.max = whole(static_cast<long long>(number(p, keys::SilkSweepRange)));
  s.range.current = whole(readRegister(link, REG_Ssweepamp));
  s.rangeEntry = whole(readRegister(link, REG_Ssweepamp));
  s.speed.min = formatFixed(0, 3);
  s.speed.max = formatFixed(20, 3);
  s.speed.current = formatFixed(readRegister(link, REG_Ssweepspeed) * 0.001, 3);
  s.speedEntry = formatFixed(readRegister(link, REG_Ssweepspeed) * 0.001, 3);
  s.triggerCurrent = whole(readRegister(link, REG_Ssweeptrigger));
  s.triggerEntry = whole(readRegister(link, REG_Ssweeptrigger));
  return s;
}

WritePlan planSetDevice(const EntryTexts& t, double fcf, bool silkSweep) {
  WritePlan plan;
  auto& w = plan.writes;
  // Returns a copy of the plan so far: writes queued for earlier entries stay in it, so only
  // complete or stoppedAt tells that it is partial.
  const auto stop = [&plan](Entry at) {
    plan.stoppedAt = at;
    return plan;
  };

  const auto f = parseDecimalInBlanks(t.frequency);
  if (!f) return stop(Entry::Frequency);
  // An unchanged frequency queues no write, but its text must still parse.
  if (std::fabs(*f - fcf) > 0.0001) {
    const auto tenths = truncateScaled(t.frequency, 4);  // 0.1 GHz units, exact in decimal
    if (!tenths) return stop(Entry::Frequency);
    // 191.5 gives 1915000, split into 191 and 5000. Both halves are checked before either is
    // queued, so the plan cannot hold just one of them.
    const auto thz = word(*tenths / 10000), frac = word(*tenths % 10000);
    if (!thz || !frac) return stop(Entry::Frequency);
    w.push_back({REG_Fcf1, *thz});
    w.push_back({REG_Fcf2, *frac});
  }

  // Hundredths: -1.5 becomes -150 and goes out as 65386.
  const auto power = signedWord(scaled(t.power, 2));
  if (!power) return stop(Entry::Power);
  w.push_back({REG_Power, *power});

  const auto ftf = signedWord(scaled(t.ftf, 3));
  if (!ftf) return stop(Entry::FTF);
  w.push_back({REG_Ftf, *ftf});

  // With the sweep off these three texts are not parsed, so nothing in them can stop the plan.
  if (silkSweep) {
    const auto range = word(scaled(t.range, 0));
    if (!range) return stop(Entry::Range);
    w.push_back({REG_Ssweepamp, *range});
    const auto speed = word(scaled(t.speed, 3));
    if (!speed) return stop(Entry::Speed);
    w.push_back({REG_Ssweepspeed, *speed});
    const auto trigger = word(parseWholeInBlanks(t.trigger));
    if (!trigger) return stop(Entry::Trigger);
    w.push_back({REG_Ssweeptrigger, *trigger});
  }
  plan.complete = true;
  return plan;
}

}  // namespace lorvex::session::settings
