#include "remote/RemoteControl.h"

#include "remote/AccessToken.h"
#include "remote/CommandTable.h"
#include "remote/ConsoleBinding.h"
#include "remote/DeviceExecutor.h"
#include "remote/InstrumentCommands.h"
#include "remote/RemoteSettings.h"
#include "remote/ScpiError.h"
#include "remote/SweepCommands.h"
#include "remote/SweepControl.h"
#include "session/CoreContext.h"

namespace lorvex::remote {

// What one start makes and its stop takes down: a fresh lock, the token as it is set
// now, the table bound to the console, the server.
struct RemoteControl::Running {
  Running(const ConsoleAccess& access, std::string secret, const ServerOptions& options)
      : token(std::move(secret)), sweep(access), table(lock, executor), server(table, token, options) {
    // The server looks at the rows only once it runs.
    bindConsole(table, lock, token, access);
    bindSweepCommands(table, sweep, access);
  }
  WriteLock lock;
  // Each handler takes its own transactions of the router: a wait for the pending flags
  // must not hold the link, so no executor can hold it for a whole command.
  InlineExecutor executor;
  AccessToken token;
  // Before the table and the server: it goes after their clients have.
  SweepControl sweep;
  CommandTable table;
  Server server;
};

RemoteControl::RemoteControl(session::CoreContext& core, Hooks hooks)
    : core_(core), hooks_(std::move(hooks)), access_(consoleAccess(core)) {
  access_.changed = hooks_.changed;
  access_.ending = [this] { return stopping_.load(); };
  if (hooks_.timing) access_.timing = *hooks_.timing;
}

RemoteControl::~RemoteControl() { stop(); }

void RemoteControl::changed() const {
  if (hooks_.statusChanged) hooks_.statusChanged();
}

Server::Started RemoteControl::start(const std::string& listen) {
  if (const auto running = this->running()) return {true, "remote control on " + running->server.address()};
  const Parameters& p = core_.parameters;
  ServerOptions options;
  options.listen = listen;
  options.idleTimeout = settings::idleTimeout(p);
  options.maxClients = settings::maxClients(p);
  options.events = [this](const std::string& event) {
    if (hooks_.console) hooks_.console(event);
    changed();
  };
  auto running = std::make_shared<Running>(access_, settings::accessToken(p), options);
  running->lock.onChange([this] { changed(); });
  const bool rawWrites = !settings::refused(p, settings::REMOTERAWWRITE);
  const bool outputOn = !settings::refused(p, settings::REMOTEOUTPUTON);
  running->table.protect(protection::kRawWrite, [rawWrites](const Call&) { return !rawWrites; });
  running->table.protect(protection::kOutputOn, [outputOn](const Call& c) { return !outputOn && c.arguments[0].on(); });
  running->table.onWrite([this](const WriteReport& w) {
    if (!hooks_.console) return;
    const std::string outcome = w.outcome.code == code::kNoError ? "done" : errorEntry(w.outcome);
    hooks_.console("remote write from " + w.client + ": " + w.command + " -> " + outcome);
  });
  stopping_ = false;
  const Server::Started started = running->server.start();
  {
    std::lock_guard lock(mutex_);
    lastStart_ = started.message;
  }
  if (!started.ok) {
    changed();
    return started;
  }
  std::string why;
  std::string port;
  {
    std::lock_guard lock(mutex_);
    port = port_;
  }
  if (!published_.publish(running->server.address(), port, &why) && hooks_.console)
    hooks_.console("remote control: lorvexctl will not find this console: " + why);
  {
    std::lock_guard lock(mutex_);
    running_ = std::move(running);
  }
  changed();
  return started;
}

void RemoteControl::stop() {
  std::shared_ptr<Running> running;
  {
    std::lock_guard lock(mutex_);
    running = std::move(running_);
  }
  if (!running) return;
  published_.withdraw();
  // A client waiting for the pending flags ends its wait now, so the server's stop is quick.
  stopping_ = true;
  core_.threads.wakeAll();
  running->server.stop();
  running.reset();
  stopping_ = false;
  {
    std::lock_guard lock(mutex_);
    lastStart_.clear();
  }
  changed();
}

std::shared_ptr<RemoteControl::Running> RemoteControl::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

RemoteControl::Status RemoteControl::status() const {
  Status s;
  {
    std::lock_guard lock(mutex_);
    s.message = lastStart_;
  }
  const auto running = this->running();
  if (!running) return s;
  s.running = running->server.running();
  s.address = running->server.address();
  s.clients = running->server.clientCount();
  s.holder = running->lock.holder();
  return s;
}

void RemoteControl::takeLocal() {
  if (const auto running = this->running()) running->lock.takeLocal();
}

void RemoteControl::releaseLocal() {
  if (const auto running = this->running()) running->lock.release(WriteLock::kLocal);
}

void RemoteControl::connectedTo(const std::string& port) {
  {
    std::lock_guard lock(mutex_);
    port_ = port;
  }
  published_.setPort(port);
}

}  // namespace lorvex::remote
