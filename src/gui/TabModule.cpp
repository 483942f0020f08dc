#include "TabModule.h"

#include <QTabWidget>
#include <QWidget>

#include "UserInterface.h"

namespace lorvex::gui {

QWidget* TabModule::addPage(UserInterface& ui, QTabWidget* notebook, const QString& title, const std::string& name,
                            bool active, QWidget* page) {
  if (!page) page = new QWidget;
  const int index = notebook->addTab(page, title);
  ui.register_(name, notebook, page);
  if (!active) notebook->setTabVisible(index, false);
  return page;
}

}  // namespace lorvex::gui
