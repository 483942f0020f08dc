#pragma once
// The window list: the tab modules in their fixed order, each with its notebook
// and whether it is visible at start.

#include <memory>
#include <string>
#include <vector>

class QTabWidget;

namespace lorvex::gui {

struct AppContext;
class TabModule;

class WindowList {
 public:
  // Creates a row's module; null for a tab not built yet, which is left out (the
  // registry says so when it is asked for by name).
  using Factory = std::unique_ptr<TabModule> (*)(AppContext& ctx);
  struct Item {
    const char* module;
    bool rightNotebook;
    bool visibleAtStart;
    const char* caption;       // set by the module itself; here for the stand-in pages
    const char* registryName;  // likewise
    Factory create;
  };
  static const std::vector<Item>& items();

  explicit WindowList(AppContext& ctx);
  ~WindowList();

  // GUI thread, once: creates each module and calls its init, in the list's order.
  void build(QTabWidget* left, QTabWidget* right);

  // The module built for a row (by module name, "WindowDevice"), or null.
  TabModule* module(const std::string& moduleName) const;

 private:
  AppContext& ctx_;
  std::vector<std::pair<std::string, std::unique_ptr<TabModule>>> modules_;
};

}  // namespace lorvex::gui
