/*
 * Shows the state of ctx_.remote and lets the operator change it. The handlers of the tick and the
 * button pass the request on and leave the widgets alone. refresh() repaints them from the
 * server's status: the constructor calls it once, and after that it runs as the callback
 * registered with ctx_.remoteViews.
 */
#include "RemoteControlBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "AppContext.h"

namespace lorvex::gui {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

RemoteControlBox::RemoteControlBox(AppContext& ctx, QWidget* page, QGridLayout* grid, int row, int columns,
                                   std::function<void(bool)> startStop)
    : ctx_(ctx) {
  auto* box = new QGroupBox("Remote control", page);
  box->setObjectName("remoteControl");
  auto* lines = new QGridLayout(box);
  on_ = new QCheckBox("Serve", box);
  address_ = new QLabel(box);
  clients_ = new QLabel(box);
  lock_ = new QLabel(box);
  local_ = new QPushButton("Local", box);
  on_->setObjectName("remoteOn");
  address_->setObjectName("remoteAddress");
  clients_->setObjectName("remoteClients");
  lock_->setObjectName("remoteLock");
  local_->setObjectName("remoteLocal");
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Why it did not start can be long: it breaks into lines rather than widen the tab.
  address_->setWordWrap(true);
  lines->addWidget(on_, 0, 0);
  lines->addWidget(address_, 0, 1, 1, 3);
  lines->addWidget(clients_, 1, 0);
  lines->addWidget(lock_, 1, 1);
  lines->addWidget(local_, 1, 2);
  lines->setColumnStretch(3, 1);
  grid->addWidget(box, row, 0, 1, columns);

  QObject::connect(on_, &QCheckBox::toggled, box, [startStop](bool on) { startStop(on); });
  // The lock's holder is read at the click, not taken from the button's text, which may date from
  // an earlier refresh.
  QObject::connect(local_, &QPushButton::clicked, box, [this] {
    const auto holder = ctx_.remote.status().holder;
    if (holder && holder->id == remote::WriteLock::kLocal) {
      ctx_.remote.releaseLocal();
    } else {
      ctx_.remote.takeLocal();
    }
  });
  // Registered once the widgets exist, because refresh() uses each of them without a null check.
  view_ = ctx_.remoteViews.add([this] { refresh(); });
  refresh();
}

// The callback holds this, so it has to leave remoteViews before the object goes.
RemoteControlBox::~RemoteControlBox() { ctx_.remoteViews.remove(view_); }

void RemoteControlBox::refresh() {
  // One status serves the whole pass, so the tick, labels and button agree with each other.
  const auto s = ctx_.remote.status();
  {
    // The box follows the server; only the operator's tick starts or stops it.
    const QSignalBlocker quiet(on_);
    on_->setChecked(s.running);
  }
  if (s.running) {
    address_->setText(qs("on " + s.address));
  } else {
    address_->setText(qs(s.message.empty() ? std::string("off") : "off: " + s.message));
  }
  clients_->setText(qs("Clients: " + std::to_string(s.clients)));
  const bool local = s.holder && s.holder->id == remote::WriteLock::kLocal;
  // The null test comes first because the last branch reads the holder's name; a remote holder
  // named bench gives "Write lock: bench".
  lock_->setText(qs("Write lock: " + (!s.holder ? std::string("none")
                                      : local   ? std::string("local")
                                                : s.holder->name)));
  local_->setText(local ? "Release" : "Local");
  local_->setEnabled(s.running);
  clients_->setVisible(s.running);
  lock_->setVisible(s.running);
}

}  // namespace lorvex::gui
