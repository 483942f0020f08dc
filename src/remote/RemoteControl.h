#pragma once
// The remote control of one console, wired once to its core: the command tree bound to
// the console, the write lock, the server and its rendezvous file. The window and
// `lorvexctl serve` each own one and start it when asked (--serve, the Connection tab's
// box, serve); it is off until then.
//
// What it reads when it starts: the access token, the settings that refuse raw writes
// and :OUTPut ON, and the idle time-out (RemoteSettings.h). Every remote write goes to
// the console output with the client's address, and so do clients that come and go.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "remote/ConsoleAccess.h"
#include "remote/Rendezvous.h"
#include "remote/Server.h"
#include "remote/WriteLock.h"

namespace lorvex::session {
struct CoreContext;
}

namespace lorvex::remote {

class RemoteControl {
 public:
  struct Hooks {
    // After a remote write, outside its transaction: the window's Settings tab refreshes.
    std::function<void()> changed = {};
    // One line of the console output; from the server's threads too.
    std::function<void(const std::string&)> console = {};
    // Whenever status() may read otherwise: the server starts or stops, a client comes
    // or goes, the write lock changes hands. From any thread.
    std::function<void()> statusChanged = {};
    // Tests shorten the waits for the pending flags.
    std::optional<ConsoleAccess::Timing> timing = std::nullopt;
  };

  RemoteControl(session::CoreContext& core, Hooks hooks);
  ~RemoteControl();
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;

  // Listens on `listen` ("[ADDR:]PORT", see parseListenAddress) and publishes the
  // rendezvous. The message says where ("remote control on 127.0.0.1:5025"), or why not.
  Server::Started start(const std::string& listen);
  // Closes the listener and every client (a client's wait for the pending flags ends at
  // once), and removes the rendezvous.
  void stop();

  struct Status {
    bool running = false;
    std::string address;  // while running, the real port for port 0 included
    std::size_t clients = 0;
    std::optional<WriteLock::Holder> holder;  // none: anyone may write
    std::string message;                      // what the last start said: where, or why not
  };
  Status status() const;

  // The window's "Local": the write lock goes to the window, whoever held it; release()
  // gives it back to everyone.
  void takeLocal();
  void releaseLocal();

  // The console connected to `port`, or disconnected (""): the rendezvous follows.
  void connectedTo(const std::string& port);

 private:
  struct Running;
  std::shared_ptr<Running> running() const;
  void changed() const;

  session::CoreContext& core_;
  Hooks hooks_;
  ConsoleAccess access_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // guards running_, port_ and lastStart_
  std::shared_ptr<Running> running_;
  std::string port_;
  std::string lastStart_;
  rendezvous::Published published_;
};

}  // namespace lorvex::remote
