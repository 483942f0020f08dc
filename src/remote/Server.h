#pragma once
// The remote-control server: SCPI lines over TCP, one thread per client, every line
// run by the CommandTable. One answer line per query, in order, to the client that
// asked. It listens on a loopback address unless told otherwise, and then only with an
// access token; a client from another host gets *IDN? and :SYST:ERR? only until it has
// sent the token.
//
// Limits: at most `maxClients` (one more is told so and closed), an idle time-out, the
// line cap (a longer line gives -363 and is skipped up to its line end; the connection
// stays), and a bounded send: a client that stops reading its answers is dropped.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/ListenAddress.h"
#include "remote/Sockets.h"

namespace lorvex::remote {

struct ServerOptions {
  std::string listen = "127.0.0.1:5025";  // see parseListenAddress
  std::size_t maxClients = 8;
  std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);
  // How long one answer may take to leave before its client counts as not reading.
  std::chrono::milliseconds sendTimeout = std::chrono::seconds(5);
  std::size_t errorQueueCapacity = ErrorQueue::kDefaultCapacity;
  // Whether a client counts as on this host and needs no token. Unset: its address is a loopback one.
  std::function<bool(const net::Peer&)> isLocal = {};
  // What the console output should say: clients that come, leave, are refused or
  // dropped. Called from the server's threads.
  std::function<void(const std::string&)> events = {};
};

class Server {
 public:
  // `table` and `token` outlive the server. The table's rows are all in before start().
  Server(CommandTable& table, const AccessToken& token, ServerOptions options = {});
  ~Server();  // stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  struct Started {
    bool ok = false;
    // The address it listens on ("remote control on 127.0.0.1:5025"), or why it does not.
    std::string message;
  };
  Started start();

  // Closes the listener and every client, and joins their threads. Bounded by the
  // polling step plus the longest handler that is running.
  void stop();

  bool running() const { return running_; }
  // The port it listens on, the free one it got for port 0 included; 0 before start().
  std::uint16_t port() const { return port_; }
  // "127.0.0.1:5025"
  std::string address() const;
  // Clients connected now.
  std::size_t clientCount() const;

  // How long a client's thread waits for bytes before it looks at the stop and the
  // idle time again.
  static constexpr std::chrono::milliseconds kStep{50};

 private:
  struct Client;
  void acceptLoop();
  void serve(Client& client);
  void reapFinished();
  void tell(const std::string& event) const;

  CommandTable& table_;
  const AccessToken& token_;
  ServerOptions options_;
  ListenAddress address_;
  std::unique_ptr<net::Listener> listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex clientsMutex_;
  std::list<std::unique_ptr<Client>> clients_;
  std::uint64_t nextId_ = 1;
};

}  // namespace lorvex::remote
