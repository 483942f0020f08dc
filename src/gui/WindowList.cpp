#include "WindowList.h"

#include <QTabWidget>

#include "AppContext.h"
#include "TabModule.h"
#include "WindowAnalogArray.h"
#include "WindowCLI.h"
#include "WindowCommunications.h"
#include "WindowConnection.h"
#include "WindowDevice.h"
#include "WindowGraph.h"
#include "WindowICR.h"
#include "WindowLXAM1xx.h"
#include "WindowSettings.h"
#include "WindowSilkjump_LXTR700.h"
#include "WindowSweep.h"
#include "WindowUpgrade.h"

namespace lorvex::gui {

namespace {

// Each instantiation is a plain function whose address fits Factory, so a table row can hold it.
// Tab needs a constructor that takes just the context.
template <class Tab>
std::unique_ptr<TabModule> make(AppContext& ctx) {
  return std::make_unique<Tab>(ctx);
}

}  // namespace

const std::vector<WindowList::Item>& WindowList::items() {
  static const std::vector<Item> list = {
      {"WindowConnection", false, true, "Connection", "Connection", make<WindowConnection>},
      {"WindowSettings", false, false, "Settings", "Settings", make<WindowSettings>},
      {"WindowDevice", false, false, "DeviceID", "Device", make<WindowDevice>},
      {"WindowCLI", true, false, "CLI", "CLI", make<WindowCLI>},
      {"WindowUpgrade", false, false, "FW Upgrade", "FWUpgrade", make<WindowUpgrade>},
      {"WindowSilkjump_LXTR700", false, false, "SilkJump", "SilkJumpLXTR700", make<WindowSilkjump_LXTR700>},
      {"WindowGraph", true, true, "Graph", "Graph", make<WindowGraph>},
      {"WindowCommunications", true, true, "Communication", "Communication", make<WindowCommunications>},
      {"WindowICR", false, false, "ICR Control Board", "ICR", make<WindowICR>},
      {"WindowAnalogArray", false, false, "AnalogArray", "AnalogArray", make<WindowAnalogArray>},
      {"WindowLXAM1xx", false, false, "LXAM1xx", "LXAM1xx", make<WindowLXAM1xx>},
      {"WindowSweep", true, false, "Sweep", "Sweep", make<WindowSweep>},
  };
  return list;
}

WindowList::WindowList(AppContext& ctx) : ctx_(ctx) {}
// Defined here, where TabModule is a complete type; the header just declares it, and unique_ptr
// needs the full type to delete a module.
WindowList::~WindowList() = default;

void WindowList::build(QTabWidget* left, QTabWidget* right) {
  for (const Item& item : items()) {
    if (!item.create) continue;
    auto module = item.create(ctx_);
    // init runs before the module is stored, so module() does not find a tab while that tab's own
    // init is running.
    module->init(item.rightNotebook ? right : left, item.visibleAtStart);
    modules_.emplace_back(item.module, std::move(module));
  }
}

TabModule* WindowList::module(const std::string& moduleName) const {
  for (const auto& [name, module] : modules_)
    if (name == moduleName) return module.get();
  return nullptr;
}

}  // namespace lorvex::gui
