#pragma once
// Every tab module: built once on the GUI thread, in the window list's order.

class QTabWidget;

namespace lorvex::gui {

class TabModule {
 public:
  virtual ~TabModule() = default;
  // Creates the page in `notebook`, builds its widgets, registers it, hides it
  // unless `active`, and starts its background loops.
  virtual void init(QTabWidget* notebook, bool active) = 0;
};

}  // namespace lorvex::gui
