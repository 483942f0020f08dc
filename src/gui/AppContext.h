#pragma once
// The console's objects, wired once at start; every tab gets a reference. The core
// (link, store, measurements, version checks) is the one lorvexctl builds too.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileDialog.h"
#include "GuiPost.h"
#include "UserInterface.h"
#include "remote/RemoteControl.h"
#include "session/CoreContext.h"

namespace lorvex::gui {

struct AppContext : session::CoreContext {
  // `workDir` holds Configuration.txt and Logfiles.
  explicit AppContext(const std::filesystem::path& workDir) : CoreContext(workDir) {}
  // Its clients' threads end before the rest of the core goes.
  ~AppContext() { remote.stop(); }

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

  // Who shows the remote control's state (the Connection tab's box, the write controls'
  // notices). They come and go on the GUI thread; a change, from any thread, reaches
  // each of them there.
  class RemoteViews {
   public:
    // GUI thread. The id takes it off again.
    int add(std::function<void()> refresh) {
      views_.emplace_back(++last_, std::move(refresh));
      return last_;
    }
    void remove(int id) {
      std::erase_if(views_, [id](const auto& v) { return v.first == id; });
    }
    // Any thread: every view refreshes on the GUI thread.
    void changed() {
      postToGui([this] {
        const auto views = views_;  // a refresh may add or remove a view
        for (const auto& v : views) v.second();
      });
    }

   private:
    std::vector<std::pair<int, std::function<void()>>> views_;  // GUI thread
    int last_ = 0;
  } remoteViews;

  // Where the remote control listens when it starts: --serve's address, else LXI's port on loopback.
  std::string remoteListen = "127.0.0.1:5025";
  // Off until --serve or the Connection tab's box starts it.
  remote::RemoteControl remote{*this,
                               {.changed =
                                    [this] {
                                      if (hooks.update_device) hooks.update_device();
                                    },
                                .console = consoleLine,
                                .statusChanged = [this] { remoteViews.changed(); }}};
};

}  // namespace lorvex::gui
