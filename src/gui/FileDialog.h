#pragma once
// Asking the operator for a file to open or to save to. The window reaches the
// dialogs through AppContext::chooseFile and chooseSaveFile, so that tests and the
// test hook can answer in their place.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace lorvex::gui {

// GUI thread: a modal dialog over `parent` titled `title`, offering `filter` (as
// "Firmware files (*.ray)"); no value when the operator cancels it.
std::optional<std::filesystem::path> openFileDialog(QWidget* parent, const std::string& title,
                                                    const std::string& filter);

// GUI thread: a modal dialog asking where to save, offering `suggested` as the file
// name; no value when the operator cancels it.
std::optional<std::filesystem::path> saveFileDialog(QWidget* parent, const std::string& title,
                                                    const std::string& suggested, const std::string& filter);

// The shape of saveFileDialog, for whoever answers in its place.
using SaveFileChooser = std::function<std::optional<std::filesystem::path>(
    QWidget* parent, const std::string& title, const std::string& suggested, const std::string& filter)>;

}  // namespace lorvex::gui
