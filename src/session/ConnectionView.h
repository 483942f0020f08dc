#pragma once
// What the connect sequence and the watchdog show, and how a connect ended. The
// window posts each call to its GUI thread; lorvexctl prints lines; tests record.
// Calls come from the sequence's and the watchdog's threads, in the order shown.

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

class ConnectionView {
 public:
  virtual ~ConnectionView() = default;

  virtual void showStatus(const std::string& text) = 0;
  virtual void showActivity(const std::string& text) = 0;
  virtual void showTimer(const std::string& text) = 0;

  // A connect begins on `port`: the port label names it; the console-version line
  // goes for the rest of the run and both error lines go.
  virtual void showAttempt(const std::string& port) = 0;
  virtual void showPortError() = 0;
  virtual void showDeviceError() = 0;
  // The connected look (Disconnect, the port label, the timer line) for `port`, the
  // name as a person sees it: a simulator's port carries its mark ("(simulated laser)").
  virtual void showConnected(const std::string& port) = 0;
  // The disconnected look; the status line back to "Status: " when `resetStatus`
  // (a watchdog disconnect keeps its reason there).
  virtual void showDisconnected(bool resetStatus) = 0;

  virtual void enableTab(const std::string& name) = 0;
  virtual void disableTab(const std::string& name) = 0;
  virtual void activateTab(const std::string& name) = 0;
  // The Settings tab fills itself from the identified device.
  virtual void updateDevice() = 0;

  virtual void connectStarted() = 0;
  virtual void connectEnded(const ConnectResult& result) = 0;
  virtual void disconnectEnded() = 0;
};

}  // namespace lorvex::session
