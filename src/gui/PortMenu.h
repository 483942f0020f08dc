#pragma once
// The Connection tab's port menu: an editable combo box whose entries follow the
// machine's ports, which picks the configured port on its first fill and keeps a
// name the operator typed while the list changes under it.

#include <string>
#include <vector>

#include "session/PortFollower.h"

class QComboBox;
class QString;
class QWidget;

namespace lorvex::gui {

struct AppContext;

class PortMenu {
 public:
  explicit PortMenu(AppContext& ctx) : ctx_(ctx) {}

  // GUI thread: creates the combo box in `parent`.
  QComboBox* build(QWidget* parent);
  QComboBox* widget() const { return menu_; }

  // What a rebuild asks of the Connect button.
  enum class ConnectButton {
    Keep,  // the first fill: Connect stays as the tab was built, as at a start with ports
    Show,  // the list changed: Connect is back (unless a sequence or device holds the cell)
    Hide,  // the menu offers only NO_AVAILABLE_PORTS
  };
  // GUI thread.
  ConnectButton rebuildMenu(const std::vector<session::PortEntry>& entries);

  // GUI thread: the port the menu names now (an entry's device or a typed name).
  std::string selectedPort() const;
  // GUI thread: the device names in the menu, in order.
  std::vector<std::string> menuEntries() const;

  // Whether typed text names a port, so Connect comes back for it.
  static bool namesPort(const QString& typed);

 private:
  AppContext& ctx_;
  QComboBox* menu_ = nullptr;
  bool firstrunport_ = true;  // the configured port is looked for on the first fill only
  bool filled_ = false;
};

}  // namespace lorvex::gui
