/*
 * Times a Connect press on a freshly started window, driven through its test hook, and works out
 * the moments at which such presses fall. A press run waits for the hook, selects the port, lets
 * the offset pass, presses, then polls the state until a graph point shows, the connection drops,
 * the window ends or the limit passes. Every way out but the first point leaves ok false, with the
 * console's transcript in failure.
 */
#include "ConnectPresses.h"

#include <chrono>
#include <random>
#include <thread>

#include "GuiProcess.h"

namespace lorvex::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kGui = LORVEX_GUI_EXE;
constexpr auto kConnectLimit = 90s;
// The Device loop's period, over which the presses spread.
constexpr double kLoopPeriod = 2.0;
constexpr double kFirstPress = 0.5;
constexpr double kPressStep = 0.2;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

std::vector<double> pressOffsets(int count, std::optional<unsigned> seed) {
  std::vector<double> out;
  std::mt19937 random(seed.value_or(0));
  std::uniform_real_distribution<double> spread(kFirstPress, kFirstPress + kLoopPeriod);
  // Adding 0.5 rounds to the nearest whole number: a quotient a hair under 10 would otherwise be
  // cut to 9.
  const int steps = static_cast<int>(kLoopPeriod / kPressStep + 0.5);
  for (int i = 0; i < count; ++i) out.push_back(seed ? spread(random) : kFirstPress + kPressStep * (i % steps));
  return out;
}

PressTimes pressConnect(const std::string& port, const std::filesystem::path& workDir, double offset,
                        const std::map<std::string, std::string>& env) {
  PressTimes t;
  testing::GuiProcess gui(kGui, workDir, {"--test-hook"}, env);
  if (!gui.waitReady()) {
    t.failure = "no 'hook: ready':\n" + gui.transcript();
    return t;
  }
  const auto ready = Clock::now();
  if (!gui.command("select " + port).ok) {
    t.failure = "the port was not taken:\n" + gui.transcript();
    return t;
  }
  // Reads the console's output meanwhile, so it never blocks on a full pipe.
  const auto pressAt = ready + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset));
  gui.waitExit(pressAt - Clock::now());
  // Taken before the command goes out, so the hook's handling of the press counts in both figures.
  const auto pressed = Clock::now();
  if (!gui.command("connect").ok) {
    t.failure = "Connect could not be pressed:\n" + gui.transcript();
    return t;
  }
  bool connected = false, connecting = false;
  while (Clock::now() - pressed < kConnectLimit) {
    const testing::HookState s = gui.state();
    const double at = since(pressed);
    const std::string phase = s["connection"];
    if (phase == "connecting") connecting = true;
    if (phase == "connected" && !connected) {
      connected = true;
      t.connected = at;
    }
    // One poll can give both times, which are then equal.
    if (connected && s.number("graph-points") > 0) {
      t.firstPoint = at;
      t.ok = true;
      return t;
    }
    // A window that still reads disconnected right after the press has not failed yet; only a fall
    // back from connecting or connected ends the wait.
    if (phase == "disconnected" && (connecting || connected)) break;
    if (!gui.running()) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(kStatePollSeconds));
  }
  t.failure = "no connection with a graph point:\n" + gui.transcript();
  return t;
}

}  // namespace lorvex::bench
