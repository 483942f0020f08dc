#include "WindowConnection.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QWidget>
#include <thread>

#include "AppContext.h"
#include "ConnectionLogic.h"
#include "GuiPost.h"
#include "Style.h"
#include "link/Clock.h"
#include "link/ITLAConstants.h"

namespace lorvex::gui {

namespace {

constexpr const char* kInstruction = "Enter the port to which the device is connected and press Connect";
constexpr const char* kInstruction2 = "Press disconnect to release device connection";
constexpr const char* kPortError = "Serial Connection Not Established. Issue with the port.";
constexpr const char* kDeviceError = "Serial Connection Not Established. Issue with the device.";
constexpr const char* kTerminated = "Connection Terminated Due to No Response";

// Tabs a disconnect hides, in this order; CLI, Communication and Graph stay.
const char* const kDeviceTabs[] = {"ICR", "Device", "Settings", "SilkJumpLXTR700", "FWUpgrade", "AnalogArray", "LXAM1xx"};

std::string upperPrefix(const std::string& text, std::size_t n) {
  std::string s = text.substr(0, n);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

WindowConnection::WindowConnection(AppContext& ctx, Timing timing) : ctx_(ctx), timing_(timing) {}

WindowConnection::~WindowConnection() {
  for (const auto& c : connections_) QObject::disconnect(c);
  if (ctx_.hooks.action_disconnect) ctx_.hooks.action_disconnect = nullptr;
  // Workers use this object; a request in flight ends within the link's own time-outs.
  cancel_ = true;
  for (int i = 0; i < 1500 && workers_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void WindowConnection::init(QTabWidget* notebook, bool active) {
  page_ = new QWidget;
  const int index = notebook->addTab(page_, QStringLiteral("Connection"));
  COMport = ctx_.configuration.get_config("PORT").value_or("");
  {
    std::lock_guard lock(portsMutex_);
    // A port named at start (--port, or the last connection's) is offered while it
    // exists, even where the machine's listing does not show it.
    const Value user = ctx_.parameters.Get_Parameter("USER_PORT");
    if (user.isText() && !user.text().empty())
      namedPorts_.push_back(connection::portName(user.text(), ctx_.portNaming));
  }
  build(page_);
  set_portoptions();
  fillVersionLine();

  ctx_.parameters.Add_Parameter("Message", "");
  ctx_.hooks.action_disconnect = [this](bool update) { action_disconnect(update); };
  ++workers_;
  ctx_.threads.start("Connection-check", [this] {
    if (sleepUnlessShutdown(timing_.watchdogStart)) check_connection();
    --workers_;
  });

  ctx_.ui.register_("Connection", notebook, page_);
  if (!active) notebook->setTabVisible(index, false);
}

void WindowConnection::build(QWidget* page) {
  page->setFont(Style::textFont(15));
  auto* grid = new QGridLayout(page);
  grid->setAlignment(Qt::AlignTop);
  for (int row : {1, 2, 4, 6, 8, 9, 12, 13, 16, 17}) grid->setRowMinimumHeight(row, 40);
  const auto label = [&](const char* text, int row, bool shown) {
    auto* l = new QLabel(QString::fromUtf8(text), page);
    l->setAlignment(Qt::AlignCenter);
    grid->addWidget(l, row, 0, 1, 3, Qt::AlignHCenter);
    l->setVisible(shown);
    return l;
  };

  instruction_ = label(kInstruction, 3, true);
  instruction2_ = label(kInstruction2, 3, false);

  grid->addWidget(new QLabel(QStringLiteral("Input port"), page), 5, 0, Qt::AlignRight);
  portMenu_ = new QComboBox(page);
  portMenu_->setObjectName(QStringLiteral("portMenu"));
  // Ports on Linux are paths: one the listing does not show can be typed.
  portMenu_->setEditable(true);
  portMenu_->setInsertPolicy(QComboBox::NoInsert);
  portMenu_->setMinimumContentsLength(24);
  portMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  grid->addWidget(portMenu_, 5, 1);
  portLabel_ = new QLabel(page);
  grid->addWidget(portLabel_, 5, 1);
  portLabel_->hide();

  connect_ = new QPushButton(QStringLiteral("Connect"), page);
  connect_->setObjectName(QStringLiteral("connectButton"));
  disconnect_ = new QPushButton(QStringLiteral("Disconnect"), page);
  disconnect_->setObjectName(QStringLiteral("disconnectButton"));
  grid->addWidget(connect_, 7, 0, 1, 3, Qt::AlignHCenter);
  grid->addWidget(disconnect_, 7, 0, 1, 3, Qt::AlignHCenter);
  disconnect_->hide();

  portError_ = label(kPortError, 10, false);
  deviceError_ = label(kDeviceError, 10, false);
  timer_ = label("", 11, false);
  status_ = label("Status: ", 14, true);
  version_ = label("GUI version: ", 15, true);
  activity_ = label("Activity: ", 18, true);
  activity_->setFont(Style::textFont(11));
  for (QLabel* l : {status_, version_, activity_}) l->setTextInteractionFlags(Qt::TextSelectableByMouse);

  connections_.push_back(QObject::connect(connect_, &QPushButton::clicked, page, [this] { pressConnect(); }));
  connections_.push_back(QObject::connect(disconnect_, &QPushButton::clicked, page, [this] { pressDisconnect(); }));
  // A typed name brings Connect back even where the listing found no port.
  connections_.push_back(QObject::connect(portMenu_->lineEdit(), &QLineEdit::textEdited, page, [this](const QString& t) {
    if (lookConnected_ || connecting_) return;
    const QString name = t.trimmed();
    connect_->setVisible(!name.isEmpty() && name != QLatin1String(connection::kNoPortsMessage));
  }));
  connections_.push_back(
      QObject::connect(portMenu_->lineEdit(), &QLineEdit::returnPressed, page, [this] { pressConnect(); }));
}

// --- Console version ---

void WindowConnection::fillVersionLine() {
  // The check may wait for the server up to its time-out: it runs beside the window,
  // which shows "GUI version: " until the answer is in.
  ++workers_;
  ctx_.threads.start("Version-check", [this] {
    ctx_.versions.upgradecheck();
    const std::string support = ctx_.configuration.setting("SUPPORTPAGE", connection::kDefaultSupportPage);
    const std::string text = connection::consoleVersionText(ctx_.parameters, support);
    post([text](WindowConnection& self) { self.version_->setText(QString::fromStdString(text)); });
    --workers_;
  });
}

// --- Posting ---

void WindowConnection::post(std::function<void(WindowConnection&)> change) {
  postToGui([this, alive = std::weak_ptr<int>(alive_), change = std::move(change)] {
    if (!alive.expired()) change(*this);
  });
}

void WindowConnection::setStatus(const std::string& text) {
  post([text](WindowConnection& self) { self.status_->setText(QString::fromStdString(text)); });
}

void WindowConnection::setMessage(const std::string& text) { ctx_.parameters.Add_Parameter("Message", text); }

// --- Buttons ---

void WindowConnection::pressConnect() {
  if (connect_->isHidden() || !connect_->isEnabled()) return;
  if (connecting_.exchange(true)) return;  // a connect is running already
  const std::string port = selectedPort();
  if (!port.empty()) {
    std::lock_guard lock(portsMutex_);
    if (std::find(namedPorts_.begin(), namedPorts_.end(), port) == namedPorts_.end()) namedPorts_.push_back(port);
  }
  connect_->setEnabled(false);
  shownOutcome_ = Outcome::Running;
  shownPhase_ = Phase::Connecting;
  ++workers_;
  ctx_.threads.start("Connect", [this, port] {
    action_connect(port);
    --workers_;
  });
}

void WindowConnection::pressDisconnect() {
  disconnect_->setEnabled(false);
  ++workers_;
  ctx_.threads.start("Disconnect", [this] {
    action_disconnect(true);
    --workers_;
  });
}

// --- Connect ---

bool WindowConnection::shuttingDown() const { return ctx_.parameters.Get_Parameter("SHUTDOWN").isTrue(); }

bool WindowConnection::cancelled() const { return cancel_ || shuttingDown(); }

bool WindowConnection::sleepUnlessShutdown(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (shuttingDown()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50),
                                                                              until - std::chrono::steady_clock::now()));
  }
  return !shuttingDown();
}

void WindowConnection::finishConnect(Outcome outcome) {
  // A sequence stopped by a disconnect ends for the window when the disconnect ends.
  const bool stopped = outcome != Outcome::Connected && cancel_;
  post([outcome, stopped](WindowConnection& self) {
    self.connect_->setEnabled(true);
    self.shownOutcome_ = outcome;
    if (!stopped) self.shownPhase_ = outcome == Outcome::Connected ? Phase::Connected : Phase::Disconnected;
  });
  connecting_ = false;
}

void WindowConnection::finishDisconnect() {
  post([](WindowConnection& self) {
    // A Connect pressed since then has the tab already.
    if (!self.connecting_) self.shownPhase_ = Phase::Disconnected;
  });
}

void WindowConnection::action_connect(const std::string& selected) {
  connecting_ = true;
  std::unique_lock lock(sequence_);
  cancel_ = false;
  post([](WindowConnection& self) {
    self.shownOutcome_ = Outcome::Running;
    self.shownPhase_ = Phase::Connecting;
  });
  auto& p = ctx_.parameters;
  auto& router = ctx_.router;

  COMport = selected;
  setMessage("trying connection to port and device");
  post([port = selected](WindowConnection& self) {
    self.status_->setText(QStringLiteral("Status Message: "));
    self.portLabel_->setText(QString::fromStdString(port));
    // Hidden for the rest of the run: the connection's status takes its place.
    self.version_->hide();
    self.portError_->hide();
    self.deviceError_->hide();
  });

  router.ITLASetPlatform(false);
  COMport = connection::portToOpen(COMport);
  bool opened = router.ITLAConnect(COMport);

  if (router.ITLALastError() == ITLA_ERROR_SERPORT) {
    // Why the port would not open (missing, in use, no permission and the group to join).
    const std::string why = router.lastOpenMessage();
    post([why](WindowConnection& self) {
      self.portError_->show();
      self.status_->setText(QString::fromStdString("Status Message: " + why));
    });
    setMessage("no connection to port");
    return finishConnect(Outcome::Failed);
  }
  if (router.ITLALastError() == ITLA_ERROR_SERBAUD) {
    if (router.CheckCoBrite(COMport)) {
      router.ITLASetPlatform(true);
      opened = router.ITLAConnect(COMport);
    } else {
      post([](WindowConnection& self) { self.deviceError_->show(); });
      setMessage("port closed after no connection with device");
      return finishConnect(Outcome::Failed);
    }
  }
  if (!opened) {
    setMessage("Could not connect to port; likely already used by other application");
    post([](WindowConnection& self) {
      self.status_->setText(QStringLiteral("Status Message: Could not connect"));
      self.portError_->show();
    });
    return finishConnect(Outcome::Failed);
  }

  // A text device keeps Connected false, so the register-polling loops stay quiet.
  if (!router.SCPIactive()) p.Add_Parameter("Connected", true);

  p.Add_Parameter("PORT", COMport);
  ctx_.configuration.add_config("PORT", COMport);
  ctx_.configuration.save_config();

  post([port = COMport](WindowConnection& self) {
    self.applyLook(Look::Connected, port);
    self.status_->setText(QString::fromStdString("Status Message: Connected to port " + port));
    self.timer_->setText(QStringLiteral("Connection active = 0 seconds"));
  });
  timer_active = monotonicSeconds();

  finishConnect(identifyAndStart() ? Outcome::Connected : Outcome::Failed);
}

bool WindowConnection::identifyAndStart() {
  auto& p = ctx_.parameters;
  auto& router = ctx_.router;
  setStatus("Collecting device information");
  if (cancelled()) return false;

  if (router.SCPIactive()) {
    setStatus("Detected LXAM1xx");
    if (!ctx_.lxam1xx.GetDeviceDataLXAM1xx()) {
      // The port stays open until the operator disconnects; the reason goes to the console.
      consoleLine("LXAM1xx identification stopped: " + ctx_.lxam1xx.failure());
      return false;
    }
    if (cancelled()) return false;
    ctx_.ui.enable("LXAM1xx");
    p.Add_Parameter("LXAM1xx", true);
    connectionmade = true;
    ctx_.series.AllowLog();
    return true;
  }

  ctx_.identification.GetDeviceData();
  if (cancelled()) return false;

  const std::string model = p.Get_Parameter("Model").toString();
  // The Device loop fills its table when it finds the flag false. A disconnect and this
  // connect can both fall between two of its passes, so the flag of the device before
  // must not stand for this one.
  const auto showDeviceTab = [&] {
    p.Add_Parameter("DEVICEPOPULATED", false);
    ctx_.ui.enable("Device");
  };
  const auto startBoard = [&](const char* status, const char* tab, void (Measurements::*create)()) {
    setStatus(status);
    ctx_.ui.enable(tab);
    showDeviceTab();
    (ctx_.measurements.*create)();
    p.Add_Parameter("STARTMEASUREMENT", true);
    p.Add_Parameter("RESETGRAPH", true);
    p.Add_Parameter("DoNotTest", false);
    connectionmade = true;
    ctx_.series.AllowLog();
    return true;
  };
  if (upperPrefix(model, 6) == "LXRB07")
    return startBoard("Detected ICR control board", "ICR", &Measurements::create_ICR_measurement);
  if (upperPrefix(model, 4) == "LXAM" || upperPrefix(model, 4) == "LXDM")
    return startBoard("Detected Analog Array", "AnalogArray", &Measurements::create_AA_measurement);

  showDeviceTab();
  ctx_.series.AllowLog();
  ctx_.comsLog.AllowLog();
  setStatus("Update Device Information page");
  if (!waitForDeviceTable()) return false;

  setStatus("Define and start measurements");
  ctx_.measurements.create_measurement();
  p.Add_Parameter("STARTMEASUREMENT", true);
  p.Add_Parameter("RESETGRAPH", true);
  p.Add_Parameter("DoNotTest", false);

  if (ctx_.hooks.update_device) ctx_.hooks.update_device();
  if (cancelled()) return false;
  ctx_.ui.enable("Settings");
  if (p.Get_Parameter("SilkJumpAllowed").isTrue() && upperPrefix(p.Get_Parameter("Serial").toString(), 4) == "LX70")
    ctx_.ui.enable("SilkJumpLXTR700");
  for (const char* tab : {"CLI", "FWUpgrade", "Communication", "Graph"}) ctx_.ui.enable(tab);
  ctx_.ui.activate("Connection");

  setStatus("Getting Version information");
  ctx_.versions.VerifyFirmwareVersion();
  if (cancelled()) return false;
  const std::string status = connection::firmwareStatusText(p);
  post([status](WindowConnection& self) {
    self.status_->setText(QString::fromStdString(status));
    self.status_->show();
  });

  ctx_.series.Clear();
  connectionmade = true;
  return true;
}

bool WindowConnection::waitForDeviceTable() {
  const auto until = std::chrono::steady_clock::now() + timing_.populatedLimit;
  while (!ctx_.parameters.Get_Parameter("DEVICEPOPULATED").isTrue()) {
    if (cancelled()) return false;
    if (std::chrono::steady_clock::now() >= until) {
      const auto limit = std::chrono::duration_cast<std::chrono::seconds>(timing_.populatedLimit).count();
      const std::string note =
          "Device information page not filled within " + std::to_string(limit) + " seconds; continuing without it";
      consoleLine(note);
      setMessage(note);
      return true;
    }
    std::this_thread::sleep_for(timing_.populatedPoll);
  }
  return !cancelled();
}

// --- Disconnect ---

void WindowConnection::action_disconnect(bool update) {
  // A connect still running stops at its next step, before the link closes.
  cancel_ = true;
  ctx_.parameters.Add_Parameter("Connected", false);
  std::unique_lock lock(sequence_, std::defer_lock);
  if (onGuiThread()) {
    // The close handler: the window must not freeze behind a slow step; the process ends anyway.
    (void)lock.try_lock_for(std::chrono::seconds(2));
  } else {
    lock.lock();
  }
  // The polling loops see the flag before the link closes.
  std::this_thread::sleep_for(timing_.disconnectSettle);

  post([update](WindowConnection& self) {
    self.applyLook(Look::Disconnected, {});
    // After a watchdog disconnect the status line keeps the reason for it.
    if (update) self.status_->setText(QStringLiteral("Status: "));
  });
  connectionmade = false;
  ctx_.parameters.Add_Parameter("STOPMEASUREMENT", true);
  for (const char* tab : kDeviceTabs) ctx_.ui.disable(tab);
  // Also when the Device loop does not see the tab hidden before the next connect.
  ctx_.parameters.Add_Parameter("DEVICEPOPULATED", false);
  ctx_.router.ITLADisconnect();
  setMessage("Closed serial connection");
  if (update) setStatus("Status: Disconnected");
  finishDisconnect();
}

void WindowConnection::applyLook(Look look, const std::string& port) {
  const bool connected = look == Look::Connected;
  lookConnected_ = connected;
  portError_->hide();
  deviceError_->hide();
  connect_->setVisible(!connected);
  disconnect_->setVisible(connected);
  disconnect_->setEnabled(true);
  portMenu_->setVisible(!connected);
  portLabel_->setVisible(connected);
  if (connected) portLabel_->setText(QString::fromStdString(port));
  instruction_->setVisible(!connected);
  instruction2_->setVisible(connected);
  timer_->setVisible(connected);
}

// --- Watchdog ---

void WindowConnection::check_connection() {
  while (!shuttingDown()) {
    const Value message = ctx_.parameters.Get_Parameter("Message");
    if (message.has_value()) {
      const std::string text = "Activity: " + message.toString();
      post([text](WindowConnection& self) { self.activity_->setText(QString::fromStdString(text)); });
    }
    if (connectionmade) {
      const std::string timer = connection::timerText(monotonicSeconds() - timer_active);
      post([timer](WindowConnection& self) { self.timer_->setText(QString::fromStdString(timer)); });
      if (ctx_.router.TimeoutCounter() > 5 || !ctx_.router.PortPresent()) {
        setStatus(std::string("Status Message: ") + kTerminated);
        setMessage(kTerminated);
        const std::string activity = "Activity: " + ctx_.parameters.Get_Parameter("Message").toString();
        post([activity](WindowConnection& self) { self.activity_->setText(QString::fromStdString(activity)); });
        action_disconnect(false);
      }
    } else {
      set_portoptions();
    }
    if (!sleepUnlessShutdown(timing_.watchdogPeriod)) break;
  }
  consoleLine("Terminating thread Connection");
}

// --- Ports ---

void WindowConnection::set_portoptions() {
  const std::vector<PortInfo> listed = ctx_.listPorts ? ctx_.listPorts() : std::vector<PortInfo>{};
  std::vector<std::string> named;
  {
    std::lock_guard lock(portsMutex_);
    named = namedPorts_;
  }
  std::vector<std::string> present;
  for (const std::string& name : named)
    if (ctx_.portExists && ctx_.portExists(name)) present.push_back(name);
  const std::vector<std::string> fresh = connection::qualifyingPorts(listed, present, ctx_.portNaming);

  std::vector<MenuEntry> entries;
  {
    std::lock_guard lock(portsMutex_);
    for (const PortInfo& info : listed)
      descriptions_[connection::portName(info.device, ctx_.portNaming)] = info.description;
    if (!connection::mergePortOptions(portoptions, fresh)) return;
    for (const std::string& name : portoptions) {
      std::string shown = name;
      const auto d = descriptions_.find(name);
      if (d != descriptions_.end() && !d->second.empty() && d->second != name) shown += "  -  " + d->second;
      entries.push_back({name, shown});
    }
  }
  if (onGuiThread()) {
    rebuildMenu(entries);
  } else {
    post([entries](WindowConnection& self) { self.rebuildMenu(entries); });
  }
}

void WindowConnection::rebuildMenu(const std::vector<MenuEntry>& entries) {
  if (!portMenu_) return;
  const std::string previous = selectedPort();
  const bool typed = portMenu_->currentIndex() < 0 || portMenu_->currentText() != portMenu_->itemText(portMenu_->currentIndex());
  // The first fill comes from init, where the tab is built as at a start with ports:
  // Connect stays as it is until the list changes for the first time.
  QPushButton* button = menuFilled_ ? connect_ : nullptr;
  menuFilled_ = true;
  // No Connect while a sequence runs or a device is connected: Disconnect has the cell then.
  if (button && !lookConnected_ && !connecting_) button->show();

  portMenu_->clear();
  for (const MenuEntry& e : entries)
    portMenu_->addItem(QString::fromStdString(e.shown), QString::fromStdString(e.device));

  int chosen = -1;
  const Value user = ctx_.parameters.Get_Parameter("USER_PORT");
  if (firstrunport && user.has_value()) {
    const QString wanted = QString::fromStdString(user.toString());
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (QString::fromStdString(entries[static_cast<std::size_t>(i)].device).compare(wanted, Qt::CaseInsensitive) == 0)
        chosen = i;
    firstrunport = false;
    const Value named = ctx_.parameters.Get_Parameter("PORTOPTION");
    if (chosen < 0 && named.isText() && !named.text().empty()) {
      // A port named on the command line is kept as typed even while it is missing:
      // connecting must not fall to another device, and the port error says why.
      portMenu_->setEditText(QString::fromStdString(connection::portName(named.text(), ctx_.portNaming)));
      return;
    }
  } else {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (entries[static_cast<std::size_t>(i)].device == previous) chosen = i;
  }
  if (chosen < 0 && typed && !previous.empty() && !entries.empty() &&
      entries.front().device != connection::kNoPortsMessage) {
    // A name the operator typed stays until they change it.
    portMenu_->setEditText(QString::fromStdString(previous));
    return;
  }
  if (chosen < 0) chosen = 0;
  portMenu_->setCurrentIndex(chosen);
  if (button && !entries.empty() && entries[static_cast<std::size_t>(chosen)].device == connection::kNoPortsMessage)
    button->hide();
}

std::string WindowConnection::selectedPort() const {
  if (!portMenu_) return {};
  const QString text = portMenu_->currentText().trimmed();
  for (int i = 0; i < portMenu_->count(); ++i)
    if (portMenu_->itemText(i) == text) return portMenu_->itemData(i).toString().toStdString();
  // A typed name: on Windows com4 is the listed COM4, not a port of its own.
  return connection::portName(text.toStdString(), ctx_.portNaming);
}

std::vector<std::string> WindowConnection::menuEntries() const {
  std::vector<std::string> names;
  if (!portMenu_) return names;
  for (int i = 0; i < portMenu_->count(); ++i) names.push_back(portMenu_->itemData(i).toString().toStdString());
  return names;
}

}  // namespace lorvex::gui
