#pragma once
// A console that serves remote control, for the end-to-end tests: the window with
// `--serve` (driven through its test hook) or `lorvexctl serve`, each in its own folder
// with a rendezvous folder of its own, connected to a simulator's port.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "GuiProcess.h"
#include "ScpiTestClient.h"
#include "TempDir.h"

namespace lorvex::testing {

inline const std::string kCtlExe = LORVEX_CTL_EXE;

enum class HostKind { Window, Headless };

inline const char* hostName(HostKind k) { return k == HostKind::Window ? "Window" : "Headless"; }

class RemoteHost {
 public:
  // Starts the host for `port` listening on `listen`; `configuration` goes into its
  // Configuration.txt, `env` into its environment.
  RemoteHost(HostKind kind, const std::string& port, const std::string& listen = "127.0.0.1:0",
             const std::string& configuration = "", std::map<std::string, std::string> env = {})
      : kind_(kind), port_(port) {
    env[kRendezvousVariable] = rendezvousFolder().string();
    if (kind == HostKind::Window) {
      window_ = std::make_unique<Console>(configuration, std::vector<std::string>{"--serve", listen}, env);
      dir_ = window_->dir.path();
    } else {
      dir_ = own_.path();
      if (!configuration.empty()) std::ofstream(dir_ / "Configuration.txt") << configuration;
      headless_ = std::make_unique<GuiProcess>(
          kCtlExe, dir_, std::vector<std::string>{"--port", port, "serve", "--listen", listen}, env);
    }
  }

  ~RemoteHost() {
    // A clean stop, so that the rendezvous goes.
    if (headless_ && headless_->running()) {
      ::kill(headless_->pid(), SIGTERM);
      headless_->waitExit(std::chrono::seconds(20));
    }
  }

  static constexpr const char* kRendezvousVariable = "LORVEX_REMOTE_DIR";

  HostKind kind() const { return kind_; }
  GuiProcess& process() { return window_ ? window_->gui : *headless_; }
  Console* window() { return window_.get(); }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path rendezvousFolder() const { return rendezvous_.path() / "remote"; }
  std::map<std::string, std::string> clientEnv() const { return {{kRendezvousVariable, rendezvousFolder().string()}}; }

  // Up and connected: the address it listens on ("127.0.0.1:40123"), or none with the
  // test failed.
  std::optional<std::string> start() {
    if (window_) {
      if (!window_->gui.waitReady()) {
        ADD_FAILURE() << "no 'hook: ready'\n" << transcript();
        return std::nullopt;
      }
      const HookState s = window_->connect(port_);
      if (!isConnected(s)) {
        ADD_FAILURE() << "not connected\n" << s.describe() << transcript();
        return std::nullopt;
      }
    } else if (!headless_->waitForLineStarting("serving ", kConnectBound)) {
      ADD_FAILURE() << "no 'serving' line\n" << transcript();
      return std::nullopt;
    }
    return address();
  }

  // The address the first "remote control on" line names.
  std::optional<std::string> address() {
    const std::string& t = transcript();
    const std::string mark = "remote control on ";
    const auto at = t.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const auto end = t.find('\n', at);
    return t.substr(at + mark.size(), end - at - mark.size());
  }
  std::uint16_t tcpPort() {
    const auto a = address();
    return a ? static_cast<std::uint16_t>(std::stoi(a->substr(a->rfind(':') + 1))) : 0;
  }

  // Reads what the host has written so far into its transcript (between hook commands).
  const std::string& transcript() {
    GuiProcess& p = process();
    while (p.readLine(std::chrono::milliseconds(20))) {
    }
    return p.transcript();
  }

  // Still connected, the watchdog quiet.
  bool stillConnected() {
    if (window_) return isConnected(window_->gui.state());
    return headless_->running();
  }

  // The watchdog ended the connection within `bound`.
  bool disconnectedByTheWatchdog(std::chrono::seconds bound) {
    if (window_) {
      const HookState s = window_->gui.waitForState(isDisconnected, bound);
      return isDisconnected(s) && s["status"].rfind(kTerminated, 0) == 0;
    }
    const auto code = headless_->waitExit(bound);
    return code == 3 && contains(headless_->transcript(), "stopped answering");
  }

  // The rows of the DATA log so far.
  std::size_t dataRows() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "Logfiles", ec)) {
      // The DATA file, not the session CSV beside it.
      if (e.path().filename().string().rfind("DATA_", 0) != 0 || e.path().extension() != ".txt") continue;
      const std::string text = readFile(e.path());
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return 0;
  }

 private:
  static bool contains(const std::string& t, const std::string& part) { return t.find(part) != std::string::npos; }

  HostKind kind_;
  std::string port_;
  TempDir own_;
  TempDir rendezvous_;
  std::filesystem::path dir_;
  std::unique_ptr<Console> window_;
  std::unique_ptr<GuiProcess> headless_;
};

}  // namespace lorvex::testing
