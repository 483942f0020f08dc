#include "WindowList.h"

#include <QTabWidget>

#include "AppContext.h"
#include "TabModule.h"
#include "WindowDevice.h"

// Tab modules join the list as soon as their class exists; until then the tab is
// left out, and the registry says so when it is asked for by name.
#if __has_include("WindowConnection.h")
#include "WindowConnection.h"
#define LORVEX_HAS_WindowConnection 1
#endif
#if __has_include("WindowSettings.h")
#include "WindowSettings.h"
#define LORVEX_HAS_WindowSettings 1
#endif
#if __has_include("WindowCLI.h")
#include "WindowCLI.h"
#define LORVEX_HAS_WindowCLI 1
#endif
#if __has_include("WindowUpgrade.h")
#include "WindowUpgrade.h"
#define LORVEX_HAS_WindowUpgrade 1
#endif
#if __has_include("WindowSilkjump_LXTR700.h")
#include "WindowSilkjump_LXTR700.h"
#define LORVEX_HAS_WindowSilkjump_LXTR700 1
#endif
#if __has_include("WindowGraph.h")
#include "WindowGraph.h"
#define LORVEX_HAS_WindowGraph 1
#endif
#if __has_include("WindowCommunications.h")
#include "WindowCommunications.h"
#define LORVEX_HAS_WindowCommunications 1
#endif
#if __has_include("WindowICR.h")
#include "WindowICR.h"
#define LORVEX_HAS_WindowICR 1
#endif
#if __has_include("WindowAnalogArray.h")
#include "WindowAnalogArray.h"
#define LORVEX_HAS_WindowAnalogArray 1
#endif
#if __has_include("WindowLXAM1xx.h")
#include "WindowLXAM1xx.h"
#define LORVEX_HAS_WindowLXAM1xx 1
#endif

namespace lorvex::gui {

const std::vector<WindowList::Item>& WindowList::items() {
  static const std::vector<Item> list = {
      {"WindowConnection", false, true, "Connection", "Connection"},
      {"WindowSettings", false, false, "Settings", "Settings"},
      {"WindowDevice", false, false, "DeviceID", "Device"},
      {"WindowCLI", true, false, "CLI", "CLI"},
      {"WindowUpgrade", false, false, "FW Upgrade", "FWUpgrade"},
      {"WindowSilkjump_LXTR700", false, false, "SilkJump", "SilkJumpLXTR700"},
      {"WindowGraph", true, true, "Graph", "Graph"},
      {"WindowCommunications", true, true, "Communication", "Communication"},
      {"WindowICR", false, false, "ICR Control Board", "ICR"},
      {"WindowAnalogArray", false, false, "AnalogArray", "AnalogArray"},
      {"WindowLXAM1xx", false, false, "LXAM1xx", "LXAM1xx"},
  };
  return list;
}

WindowList::WindowList(AppContext& ctx) : ctx_(ctx) {}
WindowList::~WindowList() = default;

std::unique_ptr<TabModule> WindowList::create(const Item& item) {
  const std::string name = item.module;
#define LORVEX_MODULE(Class) \
  if (name == #Class) return std::make_unique<Class>(ctx_);
  LORVEX_MODULE(WindowDevice)
#ifdef LORVEX_HAS_WindowConnection
  LORVEX_MODULE(WindowConnection)
#endif
#ifdef LORVEX_HAS_WindowSettings
  LORVEX_MODULE(WindowSettings)
#endif
#ifdef LORVEX_HAS_WindowCLI
  LORVEX_MODULE(WindowCLI)
#endif
#ifdef LORVEX_HAS_WindowUpgrade
  LORVEX_MODULE(WindowUpgrade)
#endif
#ifdef LORVEX_HAS_WindowSilkjump_LXTR700
  LORVEX_MODULE(WindowSilkjump_LXTR700)
#endif
#ifdef LORVEX_HAS_WindowGraph
  LORVEX_MODULE(WindowGraph)
#endif
#ifdef LORVEX_HAS_WindowCommunications
  LORVEX_MODULE(WindowCommunications)
#endif
#ifdef LORVEX_HAS_WindowICR
  LORVEX_MODULE(WindowICR)
#endif
#ifdef LORVEX_HAS_WindowAnalogArray
  LORVEX_MODULE(WindowAnalogArray)
#endif
#ifdef LORVEX_HAS_WindowLXAM1xx
  LORVEX_MODULE(WindowLXAM1xx)
#endif
#undef LORVEX_MODULE
  return nullptr;
}

void WindowList::build(QTabWidget* left, QTabWidget* right) {
  for (const Item& item : items()) {
    auto module = create(item);
    if (!module) continue;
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
