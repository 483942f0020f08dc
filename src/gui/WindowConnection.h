#pragma once
// The Connection tab: the port menu and Connect/Disconnect, and the widgets the
// connect sequence and the watchdog "Connection-check" (src/session) show their
// progress in. The tab turns their reports into widget changes on the GUI thread.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PortMenu.h"
#include "RemoteControlBox.h"
#include "TabModule.h"
#include "TabWorkers.h"
#include "session/ConnectSequence.h"
#include "session/ConnectionWatchdog.h"
#include "session/PortFollower.h"

namespace lorvex::gui {

class WindowConnection : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds watchdogStart{2000};
    std::chrono::milliseconds watchdogPeriod{2000};
    // The Device tab fills its table within about 2 s; past this the sequence goes on without it.
    std::chrono::milliseconds populatedLimit{20000};
    std::chrono::milliseconds disconnectSettle{250};
  };

  explicit WindowConnection(AppContext& ctx) : WindowConnection(ctx, Timing{}) {}
  WindowConnection(AppContext& ctx, Timing timing);
  ~WindowConnection() override;

  // The connect sequence for the port `selected` (a menu entry or a typed name), on
  // the calling thread; the Connect button runs it on a worker.
  void action_connect(const std::string& selected) { sequence_->action_connect(selected); }
  // The disconnect sequence: from the Disconnect button's worker, the close handler
  // (update true) and the watchdog (update false, so the termination text stays).
  void action_disconnect(bool update = true);
  // Follows the machine's ports; the menu is rebuilt on the GUI thread when they changed.
  void set_portoptions();

  // GUI thread: the tab's state as its widgets show it. A sequence's workers post
  // the change after their last widget change, so a reader never sees "connected"
  // (or "disconnected") while the look of the state before is still on screen.
  enum class Phase { Disconnected, Connecting, Connected };
  Phase phase() const { return shownPhase_; }
  // GUI thread: how the latest connect attempt ended, as shown (for the headless
  // connect mode), in step with phase().
  using Outcome = session::ConnectOutcome;
  Outcome lastOutcome() const { return shownOutcome_; }

  // GUI thread: the port the menu names now (an entry's device or a typed name).
  std::string selectedPort() const { return menu_.selectedPort(); }
  // GUI thread: the device names in the menu, in order.
  std::vector<std::string> menuEntries() const { return menu_.menuEntries(); }

  // The widgets, for the window's tests and the test hook; null before init.
  QComboBox* portMenu() const { return menu_.widget(); }
  QLabel* portLabel() const { return portLabel_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* disconnectButton() const { return disconnect_; }
  QLabel* instructionLine() const { return instruction_; }
  QLabel* disconnectInstructionLine() const { return instruction2_; }
  QLabel* portErrorLine() const { return portError_; }
  QLabel* deviceErrorLine() const { return deviceError_; }
  QLabel* timerLine() const { return timer_; }
  QLabel* statusLine() const { return status_; }
  QLabel* versionLine() const { return version_; }
  QLabel* activityLine() const { return activity_; }
  RemoteControlBox* remoteBox() const { return remoteBox_.get(); }

 private:
  void build(QWidget* page) override;
  void start() override;
  // GUI thread: a report of the sequence or the watchdog.
  void apply(const session::ConnectionReport& report);
  void pressConnect();                                             // GUI thread
  void pressDisconnect();                                          // GUI thread
  void applyMenu(const std::vector<session::PortEntry>& entries);  // GUI thread
  void applyLook(bool connected, const std::string& port);         // GUI thread
  void fillVersionLine();

  Timing timing_;
  PortMenu menu_;
  session::PortFollower ports_;

  bool lookConnected_ = false;              // GUI thread: Disconnect and the port label are shown
  Phase shownPhase_ = Phase::Disconnected;  // GUI thread
  Outcome shownOutcome_ = Outcome::None;    // GUI thread

  QLabel* instruction_ = nullptr;
  QLabel* instruction2_ = nullptr;
  QLabel* portLabel_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  QLabel* portError_ = nullptr;
  QLabel* deviceError_ = nullptr;
  QLabel* timer_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* activity_ = nullptr;
  std::unique_ptr<RemoteControlBox> remoteBox_;

  // Made once workers_ exists, which they run on; gone after it, so its threads
  // (stopped and waited for first) never see them go.
  std::unique_ptr<session::ConnectSequence> sequence_;
  std::unique_ptr<session::ConnectionWatchdog> watchdog_;
  TabWorkers workers_;
};

}  // namespace lorvex::gui
