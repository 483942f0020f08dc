#include "PortMenu.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QString>

#include "AppContext.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

QComboBox* PortMenu::build(QWidget* parent) {
  menu_ = new QComboBox(parent);
  menu_->setObjectName(QStringLiteral("portMenu"));
  // Ports on Linux are paths: one the listing does not show can be typed.
  menu_->setEditable(true);
  menu_->setInsertPolicy(QComboBox::NoInsert);
  // As wide as a common entry ("COM5  -  USB Serial Port"), not as the longest one: a
  // long device path must not widen the tab. The open list shows entries whole.
  menu_->setMinimumContentsLength(24);
  menu_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return menu_;
}

bool PortMenu::namesPort(const QString& typed) {
  const QString name = typed.trimmed();
  return !name.isEmpty() && name != QLatin1String(session::connection::kNoPortsMessage);
}

PortMenu::ConnectButton PortMenu::rebuildMenu(const std::vector<session::PortEntry>& entries) {
  if (!menu_) return ConnectButton::Keep;
  const std::string previous = selectedPort();
  const bool typed = menu_->currentIndex() < 0 || menu_->currentText() != menu_->itemText(menu_->currentIndex());
  // The first fill comes from init, where the tab is built as at a start with ports:
  // Connect stays as it is until the list changes for the first time.
  const bool firstFill = !filled_;
  filled_ = true;
  ConnectButton button = firstFill ? ConnectButton::Keep : ConnectButton::Show;

  menu_->clear();
  for (const session::PortEntry& e : entries)
    menu_->addItem(QString::fromStdString(e.shown), QString::fromStdString(e.device));
  menu_->view()->setMinimumWidth(menu_->view()->sizeHintForColumn(0) + 2 * menu_->view()->frameWidth());

  int chosen = -1;
  const Value user = ctx_.parameters.Get_Parameter(keys::USER_PORT);
  if (firstrunport_ && user.has_value()) {
    const QString wanted = QString::fromStdString(user.toString());
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (QString::fromStdString(entries[static_cast<std::size_t>(i)].device).compare(wanted, Qt::CaseInsensitive) == 0)
        chosen = i;
    firstrunport_ = false;
    const Value named = ctx_.parameters.Get_Parameter(keys::PORTOPTION);
    if (chosen < 0 && named.isText() && !named.text().empty()) {
      // A port named on the command line is kept as typed even while it is missing:
      // connecting must not fall to another device, and the port error says why.
      menu_->setEditText(QString::fromStdString(session::connection::portName(named.text(), ctx_.portNaming)));
      return button;
    }
  } else {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (entries[static_cast<std::size_t>(i)].device == previous) chosen = i;
  }
  if (chosen < 0 && typed && !previous.empty() && !entries.empty() &&
      entries.front().device != session::connection::kNoPortsMessage) {
    // A name the operator typed stays until they change it.
    menu_->setEditText(QString::fromStdString(previous));
    return button;
  }
  if (chosen < 0) chosen = 0;
  menu_->setCurrentIndex(chosen);
  if (!firstFill && !entries.empty() &&
      entries[static_cast<std::size_t>(chosen)].device == session::connection::kNoPortsMessage)
    button = ConnectButton::Hide;
  return button;
}

std::string PortMenu::selectedPort() const {
  if (!menu_) return {};
  const QString text = menu_->currentText().trimmed();
  for (int i = 0; i < menu_->count(); ++i)
    if (menu_->itemText(i) == text) return menu_->itemData(i).toString().toStdString();
  // A typed name: on Windows com4 is the listed COM4, not a port of its own.
  return session::connection::portName(text.toStdString(), ctx_.portNaming);
}

std::vector<std::string> PortMenu::menuEntries() const {
  std::vector<std::string> names;
  if (!menu_) return names;
  for (int i = 0; i < menu_->count(); ++i) names.push_back(menu_->itemData(i).toString().toStdString());
  return names;
}

}  // namespace lorvex::gui
