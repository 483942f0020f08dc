#include "TabWorkers.h"

#include "GuiPost.h"

namespace lorvex::gui {

void TabWorkers::post(std::function<void()> change) {
  postToGui([alive = alive_, change = std::move(change)] {
    if (*alive) change();
  });
}

}  // namespace lorvex::gui
