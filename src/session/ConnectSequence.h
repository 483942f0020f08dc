#pragma once
// The connect and disconnect sequences: open the link (rate discovery, or through a
// chassis), identify, start the measurements that fit, enable the tabs, check the
// firmware; and take all of it down again. One sequence runs at a time; a disconnect
// asks a running connect to stop at its next step.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "session/ConnectionReport.h"
#include "session/ReportSink.h"

namespace lorvex {
class Measurements;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session {

struct CoreContext;

class ConnectSequence {
 public:
  struct Timing {
    // The Device tab fills its table within about 2 s; past this the sequence goes on without it.
    std::chrono::milliseconds populatedLimit{20000};
    // Lets the polling loops see Connected false before the link closes.
    std::chrono::milliseconds disconnectSettle{250};
  };
  // How far a connect goes: lorvexctl's connect stops once the link is open, its
  // identify once the device is identified; the window goes the whole way.
  enum class Reach { Open, Identify, Complete };
  // Discover: the plain link with rate discovery, a chassis when no device answers.
  // Chassis: straight through a chassis (lorvexctl --chassis).
  enum class Route { Discover, Chassis };
  struct Options {
    Timing timing;
    Reach reach = Reach::Complete;
    Route route = Route::Discover;
    // Store the port and the rate it answered at in Configuration.txt, and probe that
    // rate first when the same port opens again; a script run never writes the file
    // nor depends on it.
    bool rememberPort = true;
  };

  static constexpr std::chrono::milliseconds kWaitAlways = std::chrono::milliseconds::max();

  // `workers` runs the Connect and Disconnect workers and the waits. Each step's changes
  // go to `report`, in order; `tabs` acts on the window's other tabs.
  ConnectSequence(CoreContext& ctx, ReportSink<ConnectionReport> report, ConnectionTabs tabs, WorkerGroup& workers,
                  Options options);
  ConnectSequence(const ConnectSequence&) = delete;
  ConnectSequence& operator=(const ConnectSequence&) = delete;

  // Claims the one connect that may run; false when a connect is claimed already.
  bool claim();
  // A claimed connect is pending or running.
  bool connecting() const { return connecting_; }
  // Runs action_connect for `port` on a worker "Connect"; claim() first.
  void startConnect(const std::string& port);
  // Runs action_disconnect(true) on a worker "Disconnect".
  void startDisconnect();

  // The connect sequence for `selected` (a menu entry or a typed name), on the
  // calling thread; its last report carries connectEnded.
  ConnectResult action_connect(const std::string& selected);
  // From now on, late reports of this link's work (the firmware check's status) are
  // dropped: the watchdog's reason for ending the link must stay on the status line.
  void retireLink();
  // The disconnect sequence. `lockLimit` bounds the wait for a running connect's
  // current step (the close handler must not freeze the window behind it).
  void action_disconnect(bool update = true, std::chrono::milliseconds lockLimit = kWaitAlways);

  // Fully set up; the watchdog checks the link only then.
  bool connectionmade() const { return connectionmade_; }
  // The monotonic second the port was opened.
  double timer_active() const { return timer_active_; }
  // The port of the current or last attempt.
  std::string COMport() const;
  void setCOMport(const std::string& port);

 private:
  bool identifyAndStart();
  bool startBoard(const char* status, const char* tab, void (Measurements::*create)());
  // Clears DEVICEPOPULATED, shows the Device tab and has its loop build the table now.
  void askForDeviceTable();
  bool waitForDeviceTable();
  // Asks the update server about the laser's firmware on a worker of its own and shows
  // the answer once it is in.
  void checkFirmware();
  bool cancelled() const;
  ConnectResult finishConnect(ConnectOutcome outcome, ConnectFailure failure);
  // Reports `report`, says `message` and ends the connect as failed.
  ConnectResult refuse(ConnectionReport report, const std::string& message, ConnectFailure failure);
  // Opens `port` directly or through a chassis; a failure comes back reported and ended.
  std::optional<ConnectResult> openLink(const std::string& port);
  void setMessage(const std::string& text);
  void showStatus(std::string text);
  // A status text of the sequence's own, in lines that keep the tab narrow.
  void showStatusLines(const std::string& text);
  void enableTab(const std::string& name);

  CoreContext& ctx_;
  ReportSink<ConnectionReport> report_;
  ConnectionTabs tabs_;
  WorkerGroup& workers_;
  Options options_;

  mutable std::mutex portMutex_;
  std::string COMport_;
  std::atomic<bool> connectionmade_{false};
  // Set before connectionmade_ turns true.
  std::atomic<double> timer_active_{0.0};

  std::timed_mutex sequence_;
  std::atomic<bool> connecting_{false};
  std::atomic<bool> cancel_{false};
  bool throughChassis_ = false;  // the running connect's, under sequence_
  // Counts the connects and disconnects, under sequence_: a late firmware answer shows
  // only while the link it was asked for is still the one open.
  std::atomic<unsigned long long> links_{0};
  std::mutex firmwareCheck_;
};

}  // namespace lorvex::session
