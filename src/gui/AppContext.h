#pragma once
// The console's objects, wired once at start; every tab gets a reference. The core
// (link, store, measurements, version checks) is the one lorvexctl builds too.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FileDialog.h"
#include "UserInterface.h"
#include "session/CoreContext.h"

namespace lorvex::gui {

struct AppContext : session::CoreContext {
  // `workDir` holds Configuration.txt and Logfiles.
  explicit AppContext(const std::filesystem::path& workDir) : CoreContext(workDir) {}

  UserInterface ui;

  // Asks for a file to open (GUI thread): parent, title, filter; no value on cancel.
  // Tests answer in the dialog's place; the test hook's `file` answers the next one.
  std::function<std::optional<std::filesystem::path>(QWidget*, const std::string&, const std::string&)> chooseFile =
      openFileDialog;
  // Asks where to save (GUI thread): parent, title, suggested name, filter; answered
  // in the same ways.
  SaveFileChooser chooseSaveFile = saveFileDialog;

  // What one tab offers another, set by that tab's init on the GUI thread.
  struct Hooks {
    std::function<void()> update_device;          // the Settings tab fills itself
    std::function<void(bool)> action_disconnect;  // the Connection tab's disconnect sequence
    // The Graph tab's Set_config(first, selected), for the ICR trace list.
    std::function<void(int, std::optional<int>)> set_graph_config;
  } hooks;
};

}  // namespace lorvex::gui
