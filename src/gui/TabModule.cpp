#include "TabModule.h"

#include <QObject>
#include <QTabWidget>
#include <QWidget>
#include <utility>

#include "AppContext.h"

namespace lorvex::gui {

// Runs after the tab's own members have gone: none of them signals the tab as it goes,
// and the GUI thread runs no events meanwhile.
TabModule::~TabModule() {
  for (const auto& c : connections_) QObject::disconnect(c);
}

TabModule::TabModule(AppContext& ctx, const char* title, std::string name)
    : ctx_(ctx), title_(title), name_(std::move(name)) {}

void TabModule::init(QTabWidget* notebook, bool active) {
  page_ = new QWidget;
  const int index = notebook->addTab(page_, QString::fromUtf8(title_));
  ctx_.ui.register_(name_, notebook, page_);
  if (!active) notebook->setTabVisible(index, false);
  build(page_);
  start();
}

}  // namespace lorvex::gui
