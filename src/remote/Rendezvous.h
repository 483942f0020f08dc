#pragma once
// How lorvexctl finds a console that serves remote control for a port it was asked to
// use: each running server leaves one small file in a private runtime folder, naming
// the port the console is connected to and the address it listens on, nothing secret:
//
//   port=/dev/ttyUSB0
//   address=127.0.0.1:5025
//   pid=4242
//
// The folder is $LORVEX_REMOTE_DIR, else $XDG_RUNTIME_DIR/lorvex-remote, else
// /tmp/lorvex-remote-<uid> (on Windows %LOCALAPPDATA%\lorvex-remote). As the simulator's
// port folder, it counts only as a real folder of the user's own, closed to everyone
// else: whoever could plant a file there could send a script's writes elsewhere. A file
// whose process has gone is stale and ignored (and the console that writes next removes
// it); a clean stop removes the console's own.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::remote::rendezvous {

inline constexpr const char* kFolderVariable = "LORVEX_REMOTE_DIR";

struct Entry {
  std::string port;     // as the console opened it; empty while it is not connected
  std::string address;  // "127.0.0.1:5025"
  long pid = 0;
};

std::string formatEntry(const Entry& entry);
// No value for a text that is not an entry (a missing field, a pid that is no number).
std::optional<Entry> parseEntry(const std::string& text);

// Whether two names stand for one port: the same path, or the same device behind two
// paths (a link to it); on Windows the same COM name in any case.
bool samePort(const std::string& a, const std::string& b);

// The server's own file, kept up to date and removed when it goes. Safe from any thread.
class Published {
 public:
  Published() = default;
  ~Published() { withdraw(); }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  // Writes (or rewrites) this process's file; false, and `why`, when the folder or the
  // file cannot be made.
  bool publish(const std::string& address, const std::string& port, std::string* why = nullptr);
  // The console's port changed (connected to it, or "" once disconnected).
  void setPort(const std::string& port);
  void withdraw();

 private:
  std::mutex mutex_;
  std::optional<std::string> address_;
  std::string port_;
};

// The live entry of a server whose console is connected to `port`; none when there is none.
std::optional<Entry> find(const std::string& port);

}  // namespace lorvex::remote::rendezvous
