/*
 * Runs the remote control's threads: one that accepts clients and one per client that cuts the
 * received bytes into lines, has the CommandTable run them and sends the answers back. start()
 * launches the acceptor, which adds a Client to `clients_` for each connection it takes and
 * removes those that have finished. A client's thread marks itself `done` as it ends, but another
 * thread must join it before the Client is destroyed. `clientsMutex_` guards the list, and the two
 * atomic flags carry the stop across threads.
 */
#include "remote/Server.h"

#include <vector>

namespace lorvex::remote {

// What one client's thread works on. It must stay at its address until that thread is joined,
// since serve() holds a reference to it; the list therefore keeps pointers. `done` is atomic
// because serve() sets it without the list's lock.
struct Server::Client {
  Client(std::uint64_t id, const net::Peer& peer, bool local, std::unique_ptr<net::Connection> c,
         std::size_t errorCapacity)
      : state(id, peer.text(), local, errorCapacity), connection(std::move(c)) {}
  ClientState state;
  std::unique_ptr<net::Connection> connection;
  std::thread thread;
  std::atomic<bool> done{false};
};

Server::Server(CommandTable& table, const AccessToken& token, ServerOptions options)
    : table_(table), token_(token), options_(std::move(options)) {}

Server::~Server() { stop(); }

std::string Server::address() const {
  // Puts the port really bound in place of the one asked for, which may have been 0.
  ListenAddress a = address_;
  a.port = port_;
  return a.text();
}

void Server::tell(const std::string& event) const {
  if (options_.events) options_.events(event);
}

Server::Started Server::start() {
  // A second start() while running changes nothing and reports the address in use.
  if (running_) return {true, "remote control on " + address()};
  std::string why;
  const auto address = parseListenAddress(options_.listen, &why);
  if (!address) return {false, "remote control: " + options_.listen + ": " + why};
  const auto loopback = net::loopbackAddress(address->host);
  if (!loopback) return {false, "remote control: " + address->host + " is not a numeric address"};
  // Decided before a socket is opened, so without a token nothing ever listens on an outside
  // address.
  if (!*loopback && token_.empty())
    return {false, "remote control does not start on " + address->text() +
                       ": an address other than a loopback one needs an access token, and none is set"};
  net::ListenResult listening = net::listenOn(address->host, address->port);
  if (!listening.listener)
    return {false, "remote control cannot listen on " + address->text() + ": " + listening.error};
  // Listener, port and flags are set before the thread starts, because acceptLoop() uses them at
  // once.
  address_ = *address;
  listener_ = std::move(listening.listener);
  port_ = listener_->port();
  stopping_ = false;
  running_ = true;
  acceptor_ = std::thread([this] { acceptLoop(); });
  // `this->` is needed, as the local `address` hides the method.
  return {true, "remote control on " + this->address()};
}

void Server::stop() {
  // The exchange lets one caller through; a later call, such as the destructor's after an explicit
  // stop(), returns at once.
  if (!running_.exchange(false)) return;
  stopping_ = true;
  // The acceptor is joined first, so no client can be added after the list is emptied below.
  if (acceptor_.joinable()) acceptor_.join();
  listener_.reset();
  std::list<std::unique_ptr<Client>> all;
  {
    std::lock_guard lock(clientsMutex_);
    all.swap(clients_);
    // Wakes a client's thread that waits in a receive or a send.
    for (auto& c : all) c->connection->interrupt();
  }
  // Joined without the lock: a client's thread may still be inside an event handler that calls
  // clientCount(). stop() must not be called from such a handler, since a thread cannot join
  // itself.
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
  tell("remote control stopped");
}

std::size_t Server::clientCount() const {
  std::lock_guard lock(clientsMutex_);
  std::size_t n = 0;
  // A client that has ended stays in the list until the acceptor reaps it, so `done` decides, not
  // the list's size.
  for (const auto& c : clients_) n += c->done ? 0 : 1;
  return n;
}

// Moves the finished clients out under the lock and joins them after it is released. `done` is set
// before the thread's last event, whose handler may ask for clientCount(); joining under the lock
// could then wait for ever.
void Server::reapFinished() {
  std::list<std::unique_ptr<Client>> finished;
  {
    std::lock_guard lock(clientsMutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished)
    if (c->thread.joinable()) c->thread.join();
}

void Server::acceptLoop() {
  while (!stopping_) {
    reapFinished();
    net::Peer peer;
    // Waits at most kStep, so the loop comes back to check `stopping_` and to reap even when
    // nobody connects.
    auto connection = listener_->accept(kStep, peer);
    if (!connection) continue;
    std::unique_lock lock(clientsMutex_);
    std::size_t active = 0;
    for (const auto& c : clients_) active += c->done ? 0 : 1;
    if (active >= options_.maxClients) {
      // Released before the send, which may take a second, so that clientCount() does not wait for
      // it.
      lock.unlock();
      const std::string why = "too many clients: " + std::to_string(active) + " are connected";
      connection->sendAll(errorEntry({code::kExecution, why}) + "\n", std::chrono::seconds(1));
      connection->close();
      tell("remote control refused " + peer.text() + ": " + why);
      continue;
    }
    // `isLocal` is called with clientsMutex_ held, so it must not call clientCount().
    const bool local = options_.isLocal ? options_.isLocal(peer) : peer.loopback;
    clients_.push_back(
        std::make_unique<Client>(nextId_++, peer, local, std::move(connection), options_.errorQueueCapacity));
    Client& client = *clients_.back();
    client.thread = std::thread([this, &client] { serve(client); });
    // The event is told without the lock, as its handler may ask for the count.
    lock.unlock();
    tell("remote client " + peer.text() + " connected" + (local ? "" : " from another host"));
  }
}

void Server::serve(Client& client) {
  ClientState& state = client.state;
  net::Connection& connection = *client.connection;
  const std::size_t cap = table_.lineCap;
  std::string pending;
  bool skipping = false;  // past the cap: the rest of the line goes unread
  std::string why = "left";
  auto lastHeard = std::chrono::steady_clock::now();
  std::vector<char> buffer(8192);
  bool open = true;
  while (open && !stopping_) {
    const long n = connection.receive(buffer.data(), buffer.size(), kStep);
    if (n < 0) break;
    const auto now = std::chrono::steady_clock::now();
    if (n == 0) {
      if (options_.idleTimeout.count() > 0 && now - lastHeard >= options_.idleTimeout) {
        why = "dropped: idle for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.idleTimeout).count()) + " s";
        break;
      }
      continue;
    }
    lastHeard = now;
    std::string_view data(buffer.data(), static_cast<std::size_t>(n));
    std::string answers;
    while (!data.empty()) {
      const auto end = data.find('\n');
      // Without a '\n' the piece is all that is left. It stays in `pending`, and the next receive
      // continues the line.
      const std::string_view piece = data.substr(0, end);
      if (!skipping) {
        pending.append(piece);
        // One more than the cap leaves room for the CR of a CRLF.
        if (pending.size() > cap + 1) {
          state.fail({code::kInputBufferOverrun, "the line is longer than " + std::to_string(cap) + " bytes"});
          skipping = true;
          pending.clear();
        }
      }
      if (end == std::string_view::npos) break;
      data.remove_prefix(end + 1);
      // The end of an overlong line: the flag is dropped and nothing is run, so the next line
      // starts afresh with `pending` empty.
      if (skipping) {
        skipping = false;
        continue;
      }
      // The answers to all lines of one receive are gathered and sent together, in the order
      // asked.
      for (const std::string& a : table_.runLine(state, pending)) answers += a + "\n";
      pending.clear();
      if (state.closeRequested) {
        why = "closed after " + std::to_string(state.wrongTokens) + " wrong access tokens";
        // Leaves both loops, but the answers gathered so far are still sent below.
        open = false;
        break;
      }
    }
    if (!answers.empty() && !connection.sendAll(answers, options_.sendTimeout)) {
      why = "dropped: it does not read its answers";
      break;
    }
  }
  table_.clientLeft(state);
  connection.close();
  // Counted as gone before it is told, so that whoever hears of it counts the rest; the
  // acceptor joins this thread before the client goes, so its state stays until we return.
  client.done = true;
  // During a stop the clients go without an event each; stop() tells one for all.
  if (!stopping_) tell("remote client " + state.address() + " " + why);
}

}  // namespace lorvex::remote
