#include "TabWorkers.h"

#include "GuiPost.h"
#include "state/ShutdownEnding.h"

namespace lorvex::gui {

namespace {
// The flag is tested when the change runs, not when it is posted, and the shared pointer keeps it
// readable after the tab has gone.
void postWhileAlive(const std::shared_ptr<bool>& alive, std::function<void()> change) {
  postToGui([alive, change = std::move(change)] {
    if (*alive) change();
  });
}
}  // namespace

TabWorkers::TabWorkers(session::CoreContext& core) : group_(core.threads, shutdownEnding(core.parameters)) {}

void TabWorkers::post(std::function<void()> change) { postWhileAlive(alive_, std::move(change)); }

TabWorkers::Poster TabWorkers::poster() const {
  return [alive = alive_](std::function<void()> change) { postWhileAlive(alive, std::move(change)); };
}

}  // namespace lorvex::gui
