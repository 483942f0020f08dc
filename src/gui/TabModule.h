#pragma once
// Every tab module: built once on the GUI thread, in the window list's order.

#include <string>

class QString;
class QTabWidget;
class QWidget;

namespace lorvex::gui {

class UserInterface;

class TabModule {
 public:
  virtual ~TabModule() = default;
  // Creates the page in `notebook`, builds its widgets, registers it, hides it
  // unless `active`, and starts its background loops.
  virtual void init(QTabWidget* notebook, bool active) = 0;

 protected:
  // The first steps of every init: `page` (a new one when null) titled `title` in
  // `notebook`, registered with the window's tab list as `name`, hidden unless `active`.
  static QWidget* addPage(UserInterface& ui, QTabWidget* notebook, const QString& title, const std::string& name,
                          bool active, QWidget* page = nullptr);
};

}  // namespace lorvex::gui
