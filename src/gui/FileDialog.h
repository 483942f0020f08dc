#pragma once
// Asking the operator for a file to open. The window reaches the dialog through
// AppContext::chooseFile, so that tests and the test hook can answer in its place.

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace lorvex::gui {

// GUI thread: a modal dialog over `parent` titled `title`, offering `filter` (as
// "Firmware files (*.ray)"); no value when the operator cancels it.
std::optional<std::filesystem::path> openFileDialog(QWidget* parent, const std::string& title,
                                                    const std::string& filter);

}  // namespace lorvex::gui
