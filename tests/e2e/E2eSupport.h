#pragma once
// What the end-to-end tests share: a console with its own working folder, started
// with the test hook, and the steps every scenario begins with.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "GuiProcess.h"
#include "TempDir.h"

namespace lorvex::testing {

using namespace std::chrono_literals;

inline const std::string kGuiExe = LORVEX_GUI_EXE;
inline const std::string kSimExe = LORVEX_SIM_EXE;

// Generous: a 2-core CI machine runs two consoles and their simulators at once, and
// discovery of a silent device alone walks every baud rate.
constexpr auto kConnectBound = 60s;
constexpr auto kSettleBound = 30s;

// The activity line shows the message as the parameter store keeps it, and the
// store drops every blank from a text.
inline std::string activityLine(std::string message) {
  std::erase(message, ' ');
  return "Activity: " + message;
}

inline const std::string kTerminated = "Status Message: Connection Terminated Due to No Response";
inline const std::string kClosedActivity = activityLine("Closed serial connection");

inline bool isConnected(const HookState& s) { return s["connection"] == "connected"; }
inline bool isDisconnected(const HookState& s) { return s["connection"] == "disconnected"; }

// A console in a fresh folder. `configuration` (if not empty) is written to
// Configuration.txt before the start; `env` adds to its environment.
struct Console {
  explicit Console(const std::string& configuration = "", const std::vector<std::string>& extraArgs = {},
                   const std::map<std::string, std::string>& env = {})
      : gui(kGuiExe, prepare(dir, configuration), withHook(extraArgs), env) {}

  TempDir dir;
  GuiProcess gui;

  // Types the port and presses Connect; the reply of the press.
  HookReply selectAndConnect(const std::string& port) {
    const auto sel = gui.command("select " + port);
    if (!sel.ok) return sel;
    return gui.command("connect");
  }

  // The state once the connection is up (or the last one seen, at the bound).
  HookState connect(const std::string& port) {
    const auto press = selectAndConnect(port);
    EXPECT_TRUE(press.ok) << press.error << "\n" << gui.transcript();
    return gui.waitForState(isConnected, kConnectBound);
  }

  std::string configurationText() const { return readFile(dir.path() / "Configuration.txt"); }

  // The first non-empty log file whose name starts with `prefix`, or an empty path.
  std::filesystem::path nonEmptyLog(const std::string& prefix) const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "Logfiles", ec)) {
      const auto name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".txt" && e.file_size(ec) > 0) return e.path();
    }
    return {};
  }

 private:
  static const std::filesystem::path& prepare(const TempDir& d, const std::string& configuration) {
    if (!configuration.empty()) std::ofstream(d.path() / "Configuration.txt", std::ios::binary) << configuration;
    return d.path();
  }
  static std::vector<std::string> withHook(std::vector<std::string> args) {
    args.push_back("--test-hook");
    return args;
  }
};

// Polls `check` every quarter second until it holds or `bound` has passed.
template <class Check>
bool eventually(Check check, std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(250ms);
  }
}

// Fails the test (with the conversation so far) unless the hook came up.
#define ASSERT_HOOK_READY(console) \
  ASSERT_TRUE((console).gui.waitReady()) << "no 'hook: ready'\n" << (console).gui.transcript()

}  // namespace lorvex::testing
