#include "session/LXAM1xxLogic.h"

#include <cmath>
#include <cstdio>

#include "link/LinkRate.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "session/ReplyText.h"
#include "state/Console.h"
#include "state/LXAM1xx.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/ThreadRegistry.h"
#include "state/VersionCheck.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A text as the store keeps it; a serial number of digits only may have become a number.
std::string shownText(const Value& v) {
  if (v.isText()) return v.text();
  return v.has_value() ? v.toString() : std::string();
}

double numberOr0(const Parameters& p, const char* key) { return p.Get_Parameter(key).asNumber().value_or(0.0); }

// A transaction the port could not carry: a write or read error, or no port any more.
// An empty reply is no failure: a device may take a line without answering.
bool failed(const Reply& reply) { return !reply.isText(); }

// A line the device was sent and kept silent on. A line of no bytes asks nothing.
bool unanswered(const Reply& reply, std::string_view sent) {
  return reply.isText() && reply.str().empty() && !sent.empty();
}

// The console line for the reply to a rate command.
std::string replyLine(const Reply& reply, const char* command) {
  if (failed(reply)) return "The port failed on " + inQuotes(command);
  return reply.str().empty() ? "No reply to " + inQuotes(command) : reply.str();
}

}  // namespace

std::string lxamWavelengthRange(double min, double max) { return format("%.0f - %.0f nm", min, max); }

std::string lxamPowerRange(double min, double max) { return format("%.0f - %.0f dBm", min, max); }

std::string lxamVersionText(long long version) { return format("TS %lld", version); }

std::string lxamProgressText(std::size_t line, std::size_t lines) {
  const std::size_t percent = lines == 0 ? 0 : 100 * line / lines;
  return format("Upgrade %03zu Percent Complete", percent);
}

std::string lxamUnansweredText(std::size_t unanswered, std::size_t lines) {
  return format("Upgrade ended: %zu of %zu lines got no reply from the device", unanswered, lines);
}

std::string lxamWavelengthCommand(int nm) { return format(":SYSTEM:WAVELENGTH %d;", nm); }

std::optional<int> lxamWholeNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return numtext::parseFromCharsInt(text);
}

bool lxamWithinRange(int nm, double min, double max) {
  // The limits as "%.0f" shows them.
  const double lo = std::nearbyint(min), hi = std::nearbyint(max);
  return hi <= lo || (nm >= lo && nm <= hi);
}

LXAM1xxLogic::LXAM1xxLogic(RegisterLink& itla, LinkRate& rate, std::function<bool()> scpiActive,
                           const VersionCheck& firmware, Parameters& parameters, WorkerGroup& workers,
                           ReportSink<LxamReport> report, Timing timing)
    : itla_(itla),
      rate_(rate),
      scpiActive_(std::move(scpiActive)),
      firmware_(firmware),
      p_(parameters),
      workers_(workers),
      report_(std::move(report)),
      timing_(timing) {}

void LXAM1xxLogic::monitor_pending(std::chrono::milliseconds startDelay) {
  workers_.loop(
      "LXAM1xx-pending", {startDelay, timing_.period}, [this] { pass(); }, kLxamTerminating);
}

LxamIdentity LXAM1xxLogic::identity() const {
  LxamIdentity shown;
  shown.partnumber = shownText(p_.Get_Parameter(keys::Partnumber));
  shown.serialnumber = shownText(p_.Get_Parameter(keys::Serialnumber));
  shown.powerRange = lxamPowerRange(numberOr0(p_, keys::PowerMIN), numberOr0(p_, keys::PowerMAX));
  shown.wavelengthRange = lxamWavelengthRange(numberOr0(p_, keys::WavelengthMIN), numberOr0(p_, keys::WavelengthMAX));
  shown.version = lxamVersionText(p_.Get_Parameter(keys::FWVERSION).asInt().value_or(0));
  shown.wavelength = format("%.0f", numberOr0(p_, keys::WavelengthActual));
  return shown;
}

bool LXAM1xxLogic::pass() {
  std::lock_guard lock(pass_);
  if (!p_.Get_Parameter(keys::LXAM1xx).isTrue() || !scpiActive_()) return false;

  LxamReport report;
  const std::optional<long long> version = p_.Get_Parameter(keys::FWVERSION).asInt();
  const std::optional<long long> offered = p_.Get_Parameter(keys::FWVERSIONACTUAL).asInt();
  report.hideVersionRow = version && offered && *version > *offered;
  p_.Add_Parameter(keys::DATAUPDATE, true);

  if (p_.Get_Parameter(keys::LXAM1xxOPENENED).isTrue()) {
    report.identity = identity();
    report.hideUpdateButton = version && offered && *version == *offered;
    p_.Add_Parameter(keys::LXAM1xxOPENENED, false);
  }

  const Reply power = itla_.ITLA(std::string(kLxamPowerQuery));
  const std::optional<double> dBm = power.isText() ? LXAM1xxNumberValue(power.str()) : std::nullopt;
  report.power = dBm ? format("%.2f dBm", *dBm) : std::string(kLxamNoData);

  // Only a whole number is taken: the entry and the "Update" button work in whole nm.
  const Reply wavelength = itla_.ITLA(std::string(kLxamWavelengthQuery));
  const std::optional<std::string> nmText =
      wavelength.isText() ? LXAM1xxNumberText(wavelength.str()) : std::optional<std::string>();
  if (const std::optional<int> nm = nmText ? lxamWholeNumber(*nmText) : std::nullopt) {
    const std::optional<double> actual = p_.Get_Parameter(keys::WavelengthActual).asNumber();
    if (!actual || *actual != *nm) {
      p_.Add_Parameter(keys::WavelengthActual, static_cast<double>(*nm));
      report.wavelength = format("%d", *nm);
    }
  }

  p_.Add_Parameter(keys::DATAUPDATE, false);
  // An update waits for the pass's end without polling: this wakes it.
  workers_.registry().wakeAll();
  report_(std::move(report));
  return true;
}

bool LXAM1xxLogic::entryValid(const std::string& entry) const {
  const std::optional<int> nm = lxamWholeNumber(entry);
  return nm && lxamWithinRange(*nm, numberOr0(p_, keys::WavelengthMIN), numberOr0(p_, keys::WavelengthMAX));
}

bool LXAM1xxLogic::set_device(const std::string& entry) {
  const std::optional<int> nm = lxamWholeNumber(entry);
  LxamReport marked;
  marked.wavelengthValid = entryValid(entry);
  report_(std::move(marked));
  if (!nm) {
    consoleLine("Wavelength not set: " + inQuotes(entry) + " is not a whole number of nm");
    return false;
  }
  const std::optional<double> actual = p_.Get_Parameter(keys::WavelengthActual).asNumber();
  if (actual && *actual == *nm) return false;
  if (!entryValid(entry)) {
    const std::string range =
        lxamWavelengthRange(numberOr0(p_, keys::WavelengthMIN), numberOr0(p_, keys::WavelengthMAX));
    consoleLine(
        format("Wavelength %d nm is outside the range %s: sent all the same, the device decides", *nm, range.c_str()));
  }
  // The device answers with its wavelength, which the monitor reads on its next pass.
  itla_.ITLA(lxamWavelengthCommand(*nm));
  p_.Add_Parameter(keys::WavelengthActual, static_cast<double>(*nm));
  return true;
}

LxamUpdateOutcome LXAM1xxLogic::updatefirmware(bool highSpeed) {
  bool idle = false;
  if (!updating_.compare_exchange_strong(idle, true)) return LxamUpdateOutcome::AlreadyRunning;
  const auto running = [this](bool on) {
    LxamReport r;
    r.updateRunning = on;
    report_(std::move(r));
  };
  const auto progress = [this](std::string text) {
    LxamReport r;
    r.progress = std::move(text);
    report_(std::move(r));
  };
  running(true);

  bool raised = false;  // the device and the port talk at 115200
  const auto rateBack = [&] {
    const Reply reply = itla_.ITLA(std::string(kLxamBaudCommand));
    consoleLine(replyLine(reply, kLxamBaudCommand));
    // Whatever the device said: a port left at 115200 would reach it no more at 9600.
    rate_.ITLAChangeBaudrate(kLxamBaud);
  };
  const auto finish = [&](LxamUpdateOutcome outcome) {
    p_.Add_Parameter(keys::LXAM1xx, true);
    updating_ = false;
    running(false);
    return outcome;
  };
  // Ends the update early: the reason stays on the progress label and in the console.
  const auto stop = [&](LxamUpdateOutcome outcome, const std::string& where, const std::string& why) {
    const std::string message = "Upgrade stopped " + where + ": " + why;
    progress(message);
    consoleLine(message);
    if (raised) rateBack();
    return finish(outcome);
  };

  const std::size_t lines = firmware_.LXAM1xxCodeLength();
  const std::string beforeFirst = "before line 1 of " + std::to_string(lines);
  const char* closing = "the console is closing";

  // The monitor starts no further pass; one under way ends within its two transactions.
  p_.Add_Parameter(keys::LXAM1xx, false);
  // The pass wakes the registry as it clears DATAUPDATE.
  while (p_.Get_Parameter(keys::DATAUPDATE).isTrue() && !workers_.ending())
    workers_.waitFor(timing_.period,
                     [this] { return !p_.Get_Parameter(keys::DATAUPDATE).isTrue() || workers_.ending(); });
  if (workers_.ending()) return stop(LxamUpdateOutcome::Stopped, beforeFirst, closing);
  // A pass that looked at LXAM1xx just before it fell may not have raised DATAUPDATE yet.
  { std::lock_guard noPass(pass_); }

  LxamReport starting;
  starting.power = kLxamUpgradeInProgress;
  starting.progress = kLxamUpgradeStarting;
  report_(std::move(starting));

  // The port is gone when the link has left text mode (a disconnect); otherwise it failed.
  const auto portFault = [this] { return std::string(scpiActive_() ? kLxamPortFailed : kLxamPortClosed); };

  if (highSpeed) {
    const Reply reply = itla_.ITLA(std::string(kLxamHighBaudCommand));
    consoleLine(replyLine(reply, kLxamHighBaudCommand));
    if (failed(reply)) return stop(LxamUpdateOutcome::Failed, beforeFirst, portFault());
    raised = true;
    if (!rate_.ITLAChangeBaudrate(kLxamHighBaud))
      return stop(LxamUpdateOutcome::Failed, beforeFirst, "the port could not be switched to 115200 baud");
  }

  std::size_t last = 0;
  std::size_t silent = 0;  // lines sent that got an empty reply
  for (std::size_t line = 0;; ++line) {
    const std::optional<std::string> code = firmware_.LXAM1xxCode(line);
    if (!code) break;
    const std::string where = "at line " + std::to_string(line + 1) + " of " + std::to_string(lines);
    if (workers_.ending()) return stop(LxamUpdateOutcome::Stopped, where, closing);
    // Replies are ignored; only a port that can no longer carry the lines ends the update.
    const Reply reply = itla_.ITLA(*code);
    if (failed(reply)) return stop(LxamUpdateOutcome::Failed, where, portFault());
    if (unanswered(reply, *code)) ++silent;
    if (line > last + 100) {
      last = line;
      progress(lxamProgressText(line, lines));
    }
  }

  LxamReport sent;
  sent.hideProgress = true;
  report_(std::move(sent));
  workers_.rest(timing_.settle);
  if (raised) rateBack();
  // Silence is not proof of failure, but the operator should know how much of it there was.
  if (silent > 0) {
    const std::string summary = lxamUnansweredText(silent, lines);
    consoleLine(summary);
    progress(summary);
  }
  return finish(LxamUpdateOutcome::Done);
}

}  // namespace lorvex::session
