#include "GuiPost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace lorvex::gui {

namespace {

// ThreadSanitizer cannot see the lock inside Qt's event queue (Qt is not instrumented), so it would take
// everything a change carries for a race. These tell it what the queue guarantees: what the poster wrote
// before posting happens before the GUI thread runs the change.
void publish([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(event);
#endif
}
void receive([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(event);
#endif
}

QEvent::Type changeType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One posted change. Qt deletes it on the GUI thread after delivery, so what the closure holds is released
// there too, never on the posting thread.
class ChangeEvent final : public QEvent {
 public:
  explicit ChangeEvent(std::function<void()> change) : QEvent(changeType()), change_(std::move(change)) {}
  void run() { change_(); }

 private:
  std::function<void()> change_;
};

// Lives on the GUI thread and runs the changes posted to it; Qt delivers the events posted to one receiver
// in the order they were posted, whichever thread posted them.
class ChangeRunner final : public QObject {
 public:
  bool event(QEvent* e) override {
    receive(e);  // before anything reads the event, its type included
    if (e->type() != changeType()) return QObject::event(e);
    static_cast<ChangeEvent*>(e)->run();
    return true;
  }
};

std::mutex runnerMutex;
QCoreApplication* runnerApp = nullptr;
ChangeRunner* runner = nullptr;

// The runner of `app`, made on first use. It goes with the application, and with it the changes still
// queued, so a later application never runs a change meant for windows that are gone.
ChangeRunner* runnerFor(QCoreApplication* app) {
  std::lock_guard lock(runnerMutex);
  if (runner && runnerApp == app) return runner;
  runner = new ChangeRunner;
  runner->moveToThread(app->thread());
  runnerApp = app;
  QObject::connect(app, &QObject::destroyed, runner, [made = runner] {
    std::lock_guard gone(runnerMutex);
    if (runner == made) {
      runner = nullptr;
      runnerApp = nullptr;
    }
    delete made;
  });
  return runner;
}

}  // namespace

void postToGui(std::function<void()> change) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !change) return;
  auto* event = new ChangeEvent(std::move(change));
  publish(event);
  QCoreApplication::postEvent(runnerFor(app), event);
}

}  // namespace lorvex::gui
