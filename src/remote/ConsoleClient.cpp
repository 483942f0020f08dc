/*
 * Finds the console that serves a port, connects to it and exchanges text lines. Received bytes
 * gather in `pending_` and leave it one line at a time, so answers must be read in the order of
 * their commands.
 */
#include "remote/ConsoleClient.h"

#include "remote/ListenAddress.h"
#include "remote/Rendezvous.h"
#include "remote/ScpiFormat.h"

namespace lorvex::remote {

namespace {

// A console that listens on every address is reached on this host's own.
std::string reachable(const std::string& host) {
  if (host == "0.0.0.0") return "127.0.0.1";
  if (host == "::") return "::1";
  return host;
}

}  // namespace

std::unique_ptr<ConsoleClient> ConsoleClient::forPort(const std::string& port, const std::string& token,
                                                      std::string* why) {
  const auto entry = rendezvous::find(port);
  if (!entry) return nullptr;
  std::string problem;
  const auto address = parseListenAddress(entry->address, &problem);
  if (!address) {
    if (why) *why = "the console's address " + entry->address + ": " + problem;
    return nullptr;
  }
  const std::string host = reachable(address->host);
  net::ConnectResult connected = net::connectTo(host, address->port, std::chrono::seconds(5));
  if (!connected.connection) {
    if (why) *why = "the console on " + entry->address + " cannot be reached: " + connected.error;
    return nullptr;
  }
  auto client = std::make_unique<ConsoleClient>(std::move(connected.connection), entry->address);
  if (!token.empty() && !net::loopbackAddress(host).value_or(false)) client->send(":SYSTem:PASSword " + quoted(token));
  return client;
}

bool ConsoleClient::send(const std::string& line) { return connection_->sendAll(line + "\n", std::chrono::seconds(5)); }

std::optional<std::string> ConsoleClient::ask(const std::string& line) {
  if (!send(line)) return std::nullopt;
  return readLine(kAnswerLimit);
}

std::optional<std::string> ConsoleClient::readLine(std::chrono::milliseconds limit) {
  // The deadline is set once, so an answer arriving in small pieces cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    // The buffer is searched before the socket is read, because one receive may bring several
    // lines: of "1\n0\n" the first call returns "1" and leaves "0\n" for next().
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const long n = connection_->receive(buffer, sizeof buffer, left);
    if (n < 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace lorvex::remote
