#pragma once
// The Connection tab: the port menu and Connect/Disconnect, the connect sequence
// (open with rate discovery or through a chassis, identify, start the measurements,
// show the tabs that fit, check the firmware), and the watchdog "Connection-check"
// that counts connection time, ends a connection whose device stopped answering or
// whose port went, and follows the machine's ports while nothing is connected.

#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TabModule.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace lorvex::gui {

struct AppContext;

class WindowConnection : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds watchdogStart{2000};
    std::chrono::milliseconds watchdogPeriod{2000};
    std::chrono::milliseconds populatedPoll{200};
    // The Device tab fills its table within about 2 s; past this the sequence goes on without it.
    std::chrono::milliseconds populatedLimit{20000};
    std::chrono::milliseconds disconnectSettle{250};
  };

  explicit WindowConnection(AppContext& ctx) : WindowConnection(ctx, Timing{}) {}
  WindowConnection(AppContext& ctx, Timing timing);
  ~WindowConnection() override;
  WindowConnection(const WindowConnection&) = delete;
  WindowConnection& operator=(const WindowConnection&) = delete;

  void init(QTabWidget* notebook, bool active) override;

  // The connect sequence for the port `selected` (a menu entry or a typed name).
  // Runs on the worker the Connect button starts.
  void action_connect(const std::string& selected);
  // The disconnect sequence: from the Disconnect button's worker, the close handler
  // (update true) and the watchdog (update false, so the termination text stays).
  void action_disconnect(bool update = true);
  // The watchdog loop; runs until SHUTDOWN.
  void check_connection();
  // Follows the machine's ports; the menu is rebuilt on the GUI thread when they changed.
  void set_portoptions();

  // GUI thread: the tab's state as its widgets show it. A sequence's workers post
  // the change after their last widget change, so a reader never sees "connected"
  // (or "disconnected") while the look of the state before is still on screen.
  enum class Phase { Disconnected, Connecting, Connected };
  Phase phase() const { return shownPhase_; }
  // GUI thread: how the latest connect attempt ended, as shown (for the headless
  // connect mode), in step with phase().
  enum class Outcome { None, Running, Connected, Failed };
  Outcome lastOutcome() const { return shownOutcome_; }

  // GUI thread: the port the menu names now (an entry's device or a typed name).
  std::string selectedPort() const;
  // GUI thread: the device names in the menu, in order.
  std::vector<std::string> menuEntries() const;

  // The widgets, for the window's tests and the test hook; null before init.
  QWidget* page() const { return page_; }
  QComboBox* portMenu() const { return portMenu_; }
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

 private:
  enum class Look { Connected, Disconnected };
  struct MenuEntry {
    std::string device;
    std::string shown;  // what the menu shows: the device and a description a person recognises
  };

  void build(QWidget* page);
  void pressConnect();     // GUI thread
  void pressDisconnect();  // GUI thread
  void rebuildMenu(const std::vector<MenuEntry>& entries);  // GUI thread
  void applyLook(Look look, const std::string& port);      // GUI thread
  void fillVersionLine();

  // Hands a widget change to the GUI thread; dropped once the tab is gone.
  void post(std::function<void(WindowConnection&)> change);
  void setStatus(const std::string& text);
  void setMessage(const std::string& text);

  // The connect sequence after the port was opened; false when it ended early.
  bool identifyAndStart();
  bool waitForDeviceTable();
  bool cancelled() const;
  void finishConnect(Outcome outcome);
  void finishDisconnect();
  bool sleepUnlessShutdown(std::chrono::milliseconds duration) const;
  bool shuttingDown() const;

  AppContext& ctx_;
  Timing timing_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Module state.
  std::string COMport;                  // connect worker
  std::atomic<bool> firstrunport{true};  // GUI thread (menu rebuilds)
  std::atomic<bool> connectionmade{false};
  std::atomic<double> timer_active{0.0};

  // Ports: the list shown and ports named by hand (command line, typed) that the
  // machine's listing does not show, such as pseudo-terminals.
  mutable std::mutex portsMutex_;
  std::vector<std::string> portoptions{"Null"};
  std::vector<std::string> namedPorts_;
  std::map<std::string, std::string> descriptions_;

  // One sequence at a time; a disconnect asks a running connect to stop at its next step.
  std::timed_mutex sequence_;
  std::atomic<bool> connecting_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<int> workers_{0};
  bool lookConnected_ = false;  // GUI thread: Disconnect and the port label are shown
  bool menuFilled_ = false;     // GUI thread: the port menu was filled once
  Phase shownPhase_ = Phase::Disconnected;  // GUI thread
  Outcome shownOutcome_ = Outcome::None;    // GUI thread

  QWidget* page_ = nullptr;
  QLabel* instruction_ = nullptr;
  QLabel* instruction2_ = nullptr;
  QComboBox* portMenu_ = nullptr;
  QLabel* portLabel_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  QLabel* portError_ = nullptr;
  QLabel* deviceError_ = nullptr;
  QLabel* timer_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* activity_ = nullptr;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace lorvex::gui
