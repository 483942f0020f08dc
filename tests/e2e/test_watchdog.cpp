// The connection watchdog: a connected laser that stops answering, or whose port
// goes away, is disconnected on the watchdog's own, and the tab says why.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "E2eSupport.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

struct LinkLoss {
  const char* name;
  std::function<void(sim::SimProcess&)> lose;
  // The line after the termination text ("<port>": the port); nullptr: none.
  const char* reason;
};

void PrintTo(const LinkLoss& l, std::ostream* os) { *os << l.name; }

const LinkLoss kLosses[] = {
    {"DeviceFallsSilent", [](sim::SimProcess& sim) { sim.command("silent 1"); }, nullptr},
    {"PortVanishes", [](sim::SimProcess& sim) { sim.stop(); },
     "The port <port> went away: check the cable or the USB adapter, then connect again."},
};

// The status line the watchdog leaves: the termination text, then the reason on lines
// of its own (the hook shows a line break as \n; longer texts are broken at blanks).
std::string expectedStatus(const LinkLoss& loss, const std::string& port) {
  if (!loss.reason) return kTerminated;
  std::string reason = loss.reason;
  reason.replace(reason.find("<port>"), 6, port);
  return kTerminated + "\\n" + reason;
}

std::string withBlanks(std::string status) {
  // Line breaks after the first one (the reason's own wrapping) read as blanks.
  const auto first = status.find("\\n");
  for (std::size_t at; first != std::string::npos && (at = status.find("\\n", first + 2)) != std::string::npos;)
    status.replace(at, 2, " ");
  return status;
}

class Watchdog : public ::testing::TestWithParam<LinkLoss> {};

}  // namespace

TEST_P(Watchdog, DisconnectsAndKeepsTheReasonOnTheStatusLine) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700"});
  Console c;
  ASSERT_HOOK_READY(c);
  const std::string status = expectedStatus(GetParam(), sim.port());
  auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();

  GetParam().lose(sim);

  // Requests time out, the counter passes 5 (or the port check fails) within a few
  // 2 s passes; the bound only catches a watchdog that never acts.
  s = c.gui.waitForState([](const HookState& st) { return isDisconnected(st); }, kConnectBound);
  ASSERT_TRUE(isDisconnected(s)) << s.describe() << c.gui.transcript();
  EXPECT_EQ(withBlanks(s["status"]), status) << s.describe();
  EXPECT_FALSE(s.listed("tabs", "DeviceID")) << s.describe();
  EXPECT_FALSE(s.listed("tabs", "Settings")) << s.describe();
  EXPECT_TRUE(s.listed("tabs", "Graph")) << s.describe();
  EXPECT_TRUE(s.listed("shown", "connect")) << s.describe();
  EXPECT_FALSE(s.listed("shown", "disconnect")) << s.describe();
  EXPECT_FALSE(s.listed("shown", "timer")) << s.describe();

  // A later pass moves the activity on; the status line still tells the reason
  // (unlike a Disconnect press, which ends on "Status: Disconnected").
  s = c.gui.waitForState([](const HookState& st) { return st["activity"] == kClosedActivity; }, kSettleBound);
  EXPECT_EQ(s["activity"], kClosedActivity) << s.describe() << c.gui.transcript();
  EXPECT_EQ(withBlanks(s["status"]), status) << s.describe();
  EXPECT_TRUE(isDisconnected(s)) << s.describe();
}

INSTANTIATE_TEST_SUITE_P(LinkLoss, Watchdog, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.name); });
