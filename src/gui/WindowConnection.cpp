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

#include "AppContext.h"
#include "Style.h"
#include "session/ConnectionLogic.h"
#include "session/ConnectionReport.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

constexpr const char* kInstruction = "Enter the port to which the device is connected and press Connect";
constexpr const char* kInstruction2 = "Press disconnect to release device connection";
constexpr const char* kPortError = "Serial Connection Not Established. Issue with the port.";
constexpr const char* kDeviceError = "Serial Connection Not Established. Issue with the device.";

// Without an application object the answer is false, so callers then take their path for other
// threads.
bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

WindowConnection::WindowConnection(AppContext& ctx, Timing timing)
    : TabModule(ctx, "Connection", "Connection"), timing_(timing), menu_(ctx), ports_(ctx), workers_(ctx) {
  const auto report =
      workers_.sink<session::ConnectionReport>([this](const session::ConnectionReport& r) { apply(r); });
  // The tab registry takes its calls from any thread.
  session::ConnectionTabs tabs;
  tabs.enable = [&ui = ctx.ui](const std::string& name) { ui.enable(name); };
  tabs.disable = [&ui = ctx.ui](const std::string& name) { ui.disable(name); };
  tabs.activate = [&ui = ctx.ui](const std::string& name) { ui.activate(name); };
  tabs.updateDevice = [&hooks = ctx.hooks] {
    if (hooks.update_device) hooks.update_device();
  };
  session::ConnectSequence::Options options;
  options.timing = {timing.populatedLimit, timing.disconnectSettle};
  sequence_ = std::make_unique<session::ConnectSequence>(ctx, report, std::move(tabs), workers_.group(), options);
  watchdog_ = std::make_unique<session::ConnectionWatchdog>(
      ctx, *sequence_, report, workers_.group(), [this] { set_portoptions(); },
      session::ConnectionWatchdog::Timing{timing.watchdogStart, timing.watchdogPeriod});
}

WindowConnection::~WindowConnection() {
  if (ctx_.hooks.action_disconnect) ctx_.hooks.action_disconnect = nullptr;
  // workers_ goes first: the sequence's steps and the watchdog's pass end (bounded)
  // while everything they use is still here.
}

void WindowConnection::start() {
  set_portoptions();
  fillVersionLine();

  ctx_.parameters.Add_Parameter(keys::Message, "");
  ctx_.hooks.action_disconnect = [this](bool update) { action_disconnect(update); };
  watchdog_->start();
}

void WindowConnection::build(QWidget* page) {
  sequence_->setCOMport(ctx_.configuration.get_config(keys::PORT).value_or(""));
  // A port named at start (--port, or the last connection's) is offered while it
  // exists, even where the machine's listing does not show it.
  const Value user = ctx_.parameters.Get_Parameter(keys::USER_PORT);
  if (user.isText() && !user.text().empty())
    ports_.addNamed(session::connection::portName(user.text(), ctx_.portNaming));

  auto* grid = Style::pageGrid(page, Qt::AlignTop, {1, 2, 4, 6, 8, 9, 12, 13, 16, 17}, 40);
  // The spacer rows keep the lines apart; without the layout's own spacing on top the
  // tab fits a laptop's screen.
  grid->setVerticalSpacing(0);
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
  QComboBox* menu = menu_.build(page);
  grid->addWidget(menu, 5, 1);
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
  grid->setRowMinimumHeight(19, 20);
  remoteBox_ = std::make_unique<RemoteControlBox>(ctx_, page, grid, 20, 3, [this](bool on) {
    // A stop waits for the clients' threads; the window does not.
    workers_.start("Remote-control", [this, on] {
      if (!on) return ctx_.remote.stop();
      consoleLine(ctx_.remote.start(ctx_.remoteListen).message);
    });
  });

  connections_.push_back(QObject::connect(connect_, &QPushButton::clicked, page, [this] { pressConnect(); }));
  connections_.push_back(QObject::connect(disconnect_, &QPushButton::clicked, page, [this] { pressDisconnect(); }));
  // A typed name brings Connect back even where the listing found no port.
  connections_.push_back(QObject::connect(menu->lineEdit(), &QLineEdit::textEdited, page, [this](const QString& t) {
    if (lookConnected_ || sequence_->connecting()) return;
    connect_->setVisible(PortMenu::namesPort(t));
  }));
  connections_.push_back(
      QObject::connect(menu->lineEdit(), &QLineEdit::returnPressed, page, [this] { pressConnect(); }));
}

void WindowConnection::fillVersionLine() {
  // The check may wait for the server up to its time-out: it runs beside the window,
  // which shows "GUI version: " until the answer is in.
  workers_.start("Version-check", [this] {
    ctx_.versions.upgradecheck();
    const std::string support = ctx_.configuration.setting("SUPPORTPAGE", session::connection::kDefaultSupportPage);
    const std::string text = session::connection::consoleVersionText(ctx_.parameters, support);
    workers_.post([this, text] { version_->setText(qs(text)); });
  });
}

void WindowConnection::pressConnect() {
  // The Enter key lands here too, even with the button hidden or disabled, so both are checked.
  // isHidden stays false when merely the page is off screen, so a press still works then.
  if (connect_->isHidden() || !connect_->isEnabled()) return;
  // The claim comes before any change to the page, so a refused press leaves everything as it was.
  if (!sequence_->claim()) return;  // a connect is running already
  const std::string port = selectedPort();
  ports_.addNamed(port);
  // Stays disabled until the change posted by connectEnded enables it again.
  connect_->setEnabled(false);
  // Set here and not left to the posted connectStarted, so phase() already says Connecting when
  // the press returns.
  shownOutcome_ = Outcome::Running;
  shownPhase_ = Phase::Connecting;
  sequence_->startConnect(port);
}

void WindowConnection::pressDisconnect() {
  // Blocks a second click while the disconnect runs; applyLook enables the button again.
  disconnect_->setEnabled(false);
  sequence_->startDisconnect();
}

void WindowConnection::action_disconnect(bool update) {
  // The close handler: the window must not freeze behind a slow step; the process ends anyway.
  sequence_->action_disconnect(update,
                               onGuiThread() ? std::chrono::milliseconds(2000) : session::ConnectSequence::kWaitAlways);
}

void WindowConnection::apply(const session::ConnectionReport& r) {
  if (r.connectStarted) {
    shownOutcome_ = Outcome::Running;
    shownPhase_ = Phase::Connecting;
  }
  if (r.disconnected) {
    ctx_.remote.connectedTo("");
    applyLook(false, {});
    if (*r.disconnected) status_->setText(QStringLiteral("Status: "));
  }
  if (r.connected) {
    // lorvexctl finds the console that holds this port through the remote control.
    ctx_.remote.connectedTo(sequence_->COMport());
    applyLook(true, *r.connected);
  }
  if (r.attempt) {
    portLabel_->setText(qs(*r.attempt));
    // Hidden for the rest of the run: the connection's status takes its place.
    version_->hide();
    portError_->hide();
    deviceError_->hide();
  }
  if (r.portError) portError_->show();
  if (r.deviceError) deviceError_->show();
  if (r.status) status_->setText(qs(*r.status));
  if (r.activity) activity_->setText(qs(*r.activity));
  if (r.timer) timer_->setText(qs(*r.timer));
  if (const auto& result = r.connectEnded) {
    connect_->setEnabled(true);
    shownOutcome_ = result->outcome;
    // A sequence stopped by a disconnect ends for the window when the disconnect ends.
    if (!result->stoppedByDisconnect)
      shownPhase_ = result->outcome == Outcome::Connected ? Phase::Connected : Phase::Disconnected;
  }
  // A Connect pressed since then has the tab already.
  if (r.disconnectEnded && !sequence_->connecting()) shownPhase_ = Phase::Disconnected;
}

// Both error lines are hidden on every change of look, so an error meant to stay visible has to be
// shown after this call.
void WindowConnection::applyLook(bool connected, const std::string& port) {
  lookConnected_ = connected;
  portError_->hide();
  deviceError_->hide();
  connect_->setVisible(!connected);
  disconnect_->setVisible(connected);
  disconnect_->setEnabled(true);
  menu_.widget()->setVisible(!connected);
  portLabel_->setVisible(connected);
  if (connected) portLabel_->setText(qs(port));
  instruction_->setVisible(!connected);
  instruction2_->setVisible(connected);
  timer_->setVisible(connected);
}

void WindowConnection::set_portoptions() {
  auto entries = ports_.set_portoptions();
  // No value means there is nothing to rebuild, and the menu keeps its entries.
  if (!entries) return;
  if (onGuiThread()) {
    applyMenu(*entries);
  } else {
    // The list moves into the change, which owns it until the GUI thread gets to it.
    workers_.post([this, entries = std::move(*entries)] { applyMenu(entries); });
  }
}

void WindowConnection::applyMenu(const std::vector<session::PortEntry>& entries) {
  switch (menu_.rebuildMenu(entries)) {
    case PortMenu::ConnectButton::Keep:
      break;
    case PortMenu::ConnectButton::Show:
      // No Connect while a sequence runs or a device is connected: Disconnect has the cell then.
      if (!lookConnected_ && !sequence_->connecting()) connect_->show();
      break;
    case PortMenu::ConnectButton::Hide:
      // Needs no guard, unlike Show: hiding Connect cannot put two buttons into the shared cell.
      connect_->hide();
      break;
  }
}

}  // namespace lorvex::gui
