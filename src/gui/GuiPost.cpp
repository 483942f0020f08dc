#include "GuiPost.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lorvex::gui {

void postToGui(std::function<void()> change) {
  // Queued calls to the application object run on its (the GUI) thread, in the
  // order they were posted, whichever thread posted them.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !change) return;
  QMetaObject::invokeMethod(app, std::move(change), Qt::QueuedConnection);
}

}  // namespace lorvex::gui
