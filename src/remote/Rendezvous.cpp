#include "remote/Rendezvous.h"

#include <sstream>

#include "remote/RendezvousFolder.h"

namespace lorvex::remote::rendezvous {

std::string formatEntry(const Entry& e) {
  return "port=" + e.port + "\naddress=" + e.address + "\npid=" + std::to_string(e.pid) + "\n";
}

std::optional<Entry> parseEntry(const std::string& text) {
  Entry e;
  bool port = false, address = false, pid = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "port") {
      e.port = value;
      port = true;
    } else if (key == "address") {
      e.address = value;
      address = !value.empty();
    } else if (key == "pid") {
      if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
      e.pid = std::stol(value);
      pid = e.pid > 0;
    }
  }
  if (!port || !address || !pid) return std::nullopt;
  return e;
}

bool samePort(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  return a == b || folder::canonicalPort(a) == folder::canonicalPort(b);
}

bool Published::publish(const std::string& address, const std::string& port, std::string* why) {
  std::lock_guard lock(mutex_);
  // Files of servers that are gone (a killed console) would only mislead.
  for (const std::string& text : folder::readAll())
    if (const auto e = parseEntry(text); e && !folder::processAlive(e->pid)) folder::remove(folder::fileName(e->pid));
  address_ = address;
  port_ = port;
  const long self = folder::currentProcess();
  return folder::write(folder::fileName(self), formatEntry({port, address, self}), why);
}

void Published::setPort(const std::string& port) {
  std::lock_guard lock(mutex_);
  if (!address_ || port == port_) return;
  port_ = port;
  const long self = folder::currentProcess();
  folder::write(folder::fileName(self), formatEntry({port, *address_, self}), nullptr);
}

void Published::withdraw() {
  std::lock_guard lock(mutex_);
  if (!address_) return;
  address_.reset();
  folder::remove(folder::fileName(folder::currentProcess()));
}

std::optional<Entry> find(const std::string& port) {
  for (const std::string& text : folder::readAll()) {
    const auto e = parseEntry(text);
    if (e && folder::processAlive(e->pid) && samePort(e->port, port)) return e;
  }
  return std::nullopt;
}

}  // namespace lorvex::remote::rendezvous
