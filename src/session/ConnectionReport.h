#pragma once
// What the connect sequence and the watchdog show, and how a connect ended. They report
// one ConnectionReport per step (or pass) from their threads, in order: the window
// applies each on its GUI thread, lorvexctl prints lines, tests record.

#include <functional>
#include <optional>
#include <string>

namespace lorvex::session {

enum class ConnectOutcome { None, Running, Connected, Failed };

// Why a connect ended early.
enum class ConnectFailure {
  None,
  PortNotOpened,   // missing, in use, no permission (status 17)
  NoDevice,        // no device at any rate and no chassis (status 18)
  NoChassis,       // the chassis route: no chassis answered
  NoPassword,      // a chassis answered, but no password is set for its login
  OpenRefused,     // the open failed otherwise, also the second one through a chassis
  Identification,  // a text device whose identification stopped
  Stopped,         // a disconnect or the console's stop came first
};

struct ConnectResult {
  ConnectOutcome outcome = ConnectOutcome::None;
  ConnectFailure failure = ConnectFailure::None;
  // A disconnect asked the sequence to stop: that disconnect ends it for the view.
  bool stoppedByDisconnect = false;
  // The link went through a chassis (the chassis route, or the fallback when no
  // device answered directly).
  bool throughChassis = false;
};

// The changes of one step, applied in this order; no value (or false) leaves a widget
// as it was.
struct ConnectionReport {
  bool connectStarted = false;
  // The disconnected look; true: the status line back to "Status: " (a watchdog
  // disconnect keeps its reason there).
  std::optional<bool> disconnected;
  // The connected look (Disconnect, the port label, the timer line) for this port, the
  // name as a person sees it: a simulator's port carries its mark ("(simulated laser)").
  std::optional<std::string> connected;
  // A connect begins on this port: the port label names it; the console-version line
  // goes for the rest of the run and both error lines go.
  std::optional<std::string> attempt;
  bool portError = false;
  bool deviceError = false;
  std::optional<std::string> status;
  std::optional<std::string> activity;
  std::optional<std::string> timer;
  std::optional<ConnectResult> connectEnded;
  bool disconnectEnded = false;
};

// What a sequence asks of the window's other tabs. Not reports: they act at once on the
// sequence's thread, because what comes next depends on them (the tabs' loops read the
// enabled flag these set, the Device loop fills its table for the wait that follows, and
// the Settings tab reads the laser for its filling before it is enabled).
struct ConnectionTabs {
  std::function<void(const std::string&)> enable;
  std::function<void(const std::string&)> disable;
  std::function<void(const std::string&)> activate;
  // The Settings tab fills itself from the identified device.
  std::function<void()> updateDevice;
};

}  // namespace lorvex::session
