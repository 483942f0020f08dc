/*
 * Switches the laser output, hush mode and Silk Sweep through register writes, and works out which
 * widgets should be visible afterwards. A refresh collects registers in statusupdate and hands
 * them to refreshPanel, which touches no link, while each LaserSwitch action writes first and then
 * reports a LaserPanel change. enable_device stays on its thread polling REG_Nop until the pending
 * bits clear, and disable_device may run on another thread meanwhile. The two share
 * laser_turning_on_, and finish decides under finishMutex_ which of them has the last word.
 */
#include "session/LaserState.h"

#include <utility>

#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"
#include "measurement/Measurements.h"
#include "session/ReplyText.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {

using V = Visibility;

constexpr long kLaserOnBit = 0x0008;   // REG_Resena
constexpr long kPendingMask = 0xFF00;  // REG_Nop bits 15..8
constexpr int kHushMode = 2;           // REG_Mode
constexpr char kSweepOffsetName[] = "SweepOffset";

// Digits are prepended from the lowest bit up, so zero gives an empty string until the padding
// fills it. With 8 digits, 5 becomes 101 and then 00000101; a value needing more digits is not
// cut.
std::string binary(unsigned long value, std::size_t digits) {
  std::string out;
  for (; value != 0; value >>= 1) out.insert(out.begin(), value & 1 ? '1' : '0');
  if (out.size() < digits) out.insert(0, digits - out.size(), '0');
  return out;
}

}  // namespace

LaserPanel refreshPanel(const LaserRegisters& r) {
  LaserPanel p;
  if (!r.resena) return p;
  if ((*r.resena & kLaserOnBit) == 0) {
    p.enable = V::Shown;
    p.disable = p.enableHush = p.disableHush = p.enableSweep = p.disableSweep = V::Hidden;
    p.power = p.frequency = p.wavelength = V::Shown;
    return p;
  }
  p.frequency = p.wavelength = V::Hidden;
  p.disable = V::Shown;
  p.enable = V::Hidden;
  if (!r.hushAvailable) {
    // The Silk Sweep buttons keep whatever state they had.
    p.enableHush = p.disableHush = V::Hidden;
    return p;
  }
  if (!r.mode) return p;
  if (*r.mode == 0) {
    p.enableHush = p.power = V::Shown;
    p.disableHush = p.enableSweep = p.disableSweep = V::Hidden;
    return p;
  }
  p.enableHush = V::Hidden;
  p.disableHush = V::Shown;
  p.power = V::Hidden;
  if (!r.silkSweepAllowed) {
    p.enableSweep = p.disableSweep = V::Hidden;
  } else if (r.sweep) {
    const bool on = *r.sweep != 0;
    p.disableSweep = on ? V::Shown : V::Hidden;
    p.enableSweep = on ? V::Hidden : V::Shown;
  }
  return p;
}

LaserPanel statusupdate(RegisterLink& itla, const Parameters& parameters) {
  LaserRegisters r;
  // This read only tells whether there is a link; the value used comes from the second read.
  // Should that one bring nothing, r.resena is empty and refreshPanel returns a change with
  // everything at Keep.
  if (!number(itla.ITLA(REG_Resena, 0, 0))) return {};
  r.resena = number(itla.ITLA(REG_Resena, 0, 0));
  r.hushAvailable = parameters.Get_Parameter(keys::HushAvailable).isTrue();
  r.silkSweepAllowed = parameters.Get_Parameter(keys::SilkSweepAllowed).isTrue();
  // These conditions mirror the early returns in refreshPanel, so a register is read just when its
  // value will decide something. Change both together.
  if (r.resena && (*r.resena & kLaserOnBit) && r.hushAvailable) {
    r.mode = number(itla.ITLA(REG_Mode, 0, 0));
    if (r.mode && *r.mode != 0 && r.silkSweepAllowed) r.sweep = number(itla.ITLA(REG_Ssweepon, 0, 0));
  }
  return refreshPanel(r);
}

// For 0x0310 the mask leaves 0x0300, the shift gives 3 and the text is 00000011.
std::string pendingBits(long nop) { return binary(static_cast<unsigned long>((nop & kPendingMask) >> 8), 8); }

std::string statusBits(long value) {
  // A negative word (a signed read) shows as the 16 bits that carried it.
  return binary(static_cast<unsigned long>(value < 0 ? value & 0xFFFF : value), 16);
}

MonitorTexts monitorPass(RegisterLink& itla, const Parameters& parameters) {
  MonitorTexts t;
  if (!parameters.Get_Parameter(keys::Connected).isTrue() || !parameters.Get_Parameter(keys::Interupts).isTrue())
    return t;
  if (const auto v = number(itla.ITLA(REG_Nop, 0, 0))) t.pending = pendingBits(*v);
  if (const auto v = number(itla.ITLA(REG_StatusF, 0, 0))) t.statusF = statusBits(*v);
  if (const auto v = number(itla.ITLA(REG_StatusW, 0, 0))) t.statusW = statusBits(*v);
  return t;
}

LaserSwitch::LaserSwitch(RegisterLink& itla, Parameters& parameters, Measurements& measurements, WorkerGroup& workers,
                         ReportSink<LaserPanel> report, Timing timing)
    : itla_(itla),
      p_(parameters),
      measurements_(measurements),
      workers_(workers),
      report_(std::move(report)),
      timing_(timing) {}

// A stop or a lost link is tested before the time limit, so when both apply the result is Ended
// and not TimedOut. Without a limit, time never ends the wait.
std::optional<TurnOn> LaserSwitch::waitEnds(std::chrono::steady_clock::time_point start) const {
  if (workers_.ending()) return TurnOn::Ended;
  if (!p_.Get_Parameter(keys::Connected).isTrue()) return TurnOn::Ended;
  if (timing_.limit && std::chrono::steady_clock::now() - start >= *timing_.limit) return TurnOn::TimedOut;
  return std::nullopt;
}

bool LaserSwitch::finish(const LaserPanel& change) {
  // The lock stays held through report_, so a disable cannot clear the flag until this change is
  // handed over, and its own report follows. The sink must not call disable_device on this thread,
  // since finishMutex_ is not recursive.
  std::lock_guard lock(finishMutex_);
  if (!laser_turning_on_) return false;
  laser_turning_on_ = false;
  report_(change);
  return true;
}

TurnOn LaserSwitch::enable_device() {
  itla_.ITLA(REG_Resena, 8, 1);
  // Only an execution error stops it: after no answer or a checksum error the laser
  // may still have switched on, and the wait shows when it settles.
  if (itla_.ITLALastError() == ITLA_EXERROR) {
    LaserPanel refused;
    refused.status = "Status: Laser returned error. Not turning on.";
    report_(refused);
    return TurnOn::Refused;
  }
  // Set before the tab shows Disable, so that a Disable pressed at once ends this wait.
  laser_turning_on_ = true;
  LaserPanel waiting;
  waiting.enable = waiting.frequency = waiting.wavelength = V::Hidden;
  waiting.disable = V::Shown;
  waiting.disableText = kActivatingText;
  waiting.status = "Status: Laser status pending. Turning on";
  report_(waiting);

  const auto start = std::chrono::steady_clock::now();
  std::optional<TurnOn> ended;
  while (laser_turning_on_) {
    if ((ended = waitEnds(start))) break;
    // No value and the transport error 65535 keep it going; the no-response value
    // 65536 has no bit in 15..8 and ends it as a settled laser does.
    const std::optional<long> nop = number(itla_.ITLA(REG_Nop, 0, 0));
    const bool settled = nop && (*nop & kPendingMask) == 0;
    // The rest comes before the settled test, so even a laser that settles at once waits one poll
    // interval. A stop during that rest does not undo a settled reading, because settled is tested
    // first.
    const bool rested = workers_.rest(timing_.poll);
    if (settled) break;
    if (!rested) {
      ended = TurnOn::Ended;
      break;
    }
  }
  LaserPanel last;
  last.disableText = kDisableText;
  // When a disable cleared the flag, ended may be empty too and the success text is prepared here,
  // but finish then discards it.
  if (ended) {
    last.status = *ended == TurnOn::TimedOut ? kTimedOutText : kEndedText;
  } else {
    last.status = "Status: Pending flags dropped. Laser is on.";
    if (p_.Get_Parameter(keys::HushAvailable).isTrue()) last.enableHush = V::Shown;
  }
  // A Disable during the wait has set the tab already.
  if (!finish(last)) return TurnOn::Dropped;
  return ended.value_or(TurnOn::Settled);
}

void LaserSwitch::disable_device() {
  LaserPanel off;
  if (p_.Get_Parameter(keys::HushAvailable).isTrue()) {
    itla_.ITLA(REG_Mode, 0, 1);
    off.enableHush = off.disableHush = V::Hidden;
  }
  {
    // Clearing the flag under the lock, before the output is written off, makes a wait that has
    // not finished yet return Dropped. The lock is released before the register exchange, so
    // finish is not held up by it.
    std::lock_guard lock(finishMutex_);
    laser_turning_on_ = false;
  }
  itla_.ITLA(REG_Resena, 0, 1);
  off.enable = V::Shown;
  off.disable = V::Hidden;
  // A wait it cut short left "Activating" on the hidden button; a refresh shows it again.
  off.disableText = kDisableText;
  off.enableSweep = off.disableSweep = V::Hidden;
  off.frequency = off.wavelength = off.power = V::Shown;
  off.status = "Status: Turned Laser off.";
  report_(off);
}

void LaserSwitch::enablehush_device() {
  itla_.ITLA(REG_Mode, kHushMode, 1);
  LaserPanel p;
  p.enableHush = V::Hidden;
  p.disableHush = V::Shown;
  p.power = V::Hidden;
  const bool sweep = p_.Get_Parameter(keys::SilkSweepAllowed).isTrue();
  p.enableSweep = sweep ? V::Shown : V::Hidden;
  p.disableSweep = V::Hidden;
  p.status = "Status: Turned on hushmode.";
  report_(p);
}

void LaserSwitch::disablehush_device() {
  itla_.ITLA(REG_Mode, 0, 1);
  LaserPanel p;
  p.enableHush = p.power = V::Shown;
  p.disableHush = p.enableSweep = p.disableSweep = V::Hidden;
  p.status = "Status: Disabled hushmode.";
  report_(p);
}

void LaserSwitch::enablesweep() {
  {
    std::lock_guard lock(sweepMutex_);
    // disablesweep does not remove the measurement, so this test also keeps a later enable from
    // adding a second one.
    if (!measurements_.exists(kSweepOffsetName))
      measurements_.add_measurement(REG_Ssweepoffset, 0, 0.1, kSweepOffsetName, true);
  }
  itla_.ITLA(REG_Ssweepon, 1, 1);
  LaserPanel p;
  p.enableSweep = p.disableHush = V::Hidden;
  p.disableSweep = p.power = V::Shown;
  p.status = "Status: enabled silk sweep";
  report_(p);
}

void LaserSwitch::disablesweep() {
  itla_.ITLA(REG_Ssweepon, 0, 1);
  LaserPanel p;
  p.enableSweep = p.disableHush = V::Shown;
  p.disableSweep = V::Hidden;
  p.status = "Status: disabled silk sweep";
  report_(p);
}

}  // namespace lorvex::session
