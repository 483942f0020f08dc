#pragma once
// The one way a worker or loop changes the window: hand a closure to the GUI
// thread, which runs the closures in the order they were posted.

#include <functional>

namespace lorvex::gui {

void postToGui(std::function<void()> change);

}  // namespace lorvex::gui
