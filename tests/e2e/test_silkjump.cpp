// The SilkJump tab in the real window against lorvex-sim's LXTR700: a calibration
// followed to its downloaded table, then a jump once the laser is on in hush mode,
// checked on the wire through the console's COMS log.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"
#include "link/Frame.h"

using namespace lorvex::testing;

namespace {

// The text of the label at grid cell rROWcCOL of the SilkJump page, if shown.
std::optional<std::string> cell(const std::vector<HookWidget>& widgets, int row, int column) {
  const std::string where = "r" + std::to_string(row) + "c" + std::to_string(column);
  for (const auto& w : widgets)
    if (w.tab == "SilkJump" && w.kind == "label" && w.where == where) return w.text;
  return std::nullopt;
}

// A register exchange of the COMS file: what was sent and what came back.
struct Exchange {
  lorvex::FrameWord sent = 0, received = 0;
};

std::vector<Exchange> exchanges(const std::string& comsText) {
  std::vector<Exchange> out;
  std::istringstream in(comsText);
  for (std::string line; std::getline(in, line);) {
    unsigned long long sent = 0, received = 0;
    const auto at = line.find("Sent = 0x");
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str() + at, "Sent = 0x%llx Received = 0x%llx", &sent, &received) == 2)
      out.push_back({sent, received});
  }
  return out;
}

lorvex::FrameWord write208(int data) { return lorvex::frameWord(lorvex::buildRequest(0xD0, data, true)); }
bool isWriteTo208(lorvex::FrameWord w) { return (w >> 16 & 0xFF) == 0xD0 && (w >> 24 & 1) == 1; }
int replyStatus(lorvex::FrameWord w) { return static_cast<int>(w >> 24 & 3); }

}  // namespace

TEST(SilkJumpSession, CalibrateDownloadAndJumpOnTheSimulatedLaser) {
  // Ten channels at 1.5 s each: the progress, read every 5 s, shows once or twice.
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--pending-ms", "100", "--calibrate-ms-per-channel", "1500"});
  Console c;
  ASSERT_HOOK_READY(c);
  auto s = c.connect(sim.port());
  ASSERT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  ASSERT_TRUE(s.listed("tabs", "SilkJump")) << s.describe();
  ASSERT_TRUE(c.gui.command("tab SilkJump").ok) << c.gui.transcript();

  std::vector<HookWidget> widgets;
  const auto showsNow = [&](const char* kind, const std::string& text) {
    widgets = c.gui.texts();
    return shows(widgets, kind, text);
  };
  // The status loop has looked at the laser (output off): the calibration row is there.
  ASSERT_TRUE(eventually([&] { return showsNow("button", "Calibrate"); }, kSettleBound)) << describe(widgets);

  auto reply = c.gui.command("set \"Number of channels\" 10");
  ASSERT_TRUE(reply.ok) << reply.error;
  reply = c.gui.command("press Calibrate");
  ASSERT_TRUE(reply.ok) << reply.error;

  const std::regex progress("Calibrating channel [0-9]+ / 10");
  const auto progressShown = [&] {
    widgets = c.gui.texts();
    for (const auto& w : widgets)
      if (w.kind == "label" && std::regex_match(w.text, progress)) return true;
    return false;
  };
  ASSERT_TRUE(eventually(progressShown, kSettleBound)) << describe(widgets) << c.gui.transcript();
  EXPECT_TRUE(shows(widgets, "button", "Stop Calibrate")) << describe(widgets);
  EXPECT_FALSE(shows(widgets, "button", "Download again")) << describe(widgets);

  const auto tableShown = [&] {
    widgets = c.gui.texts();
    return shows(widgets, "label", "Verified number of channels 10") && cell(widgets, 18, 1) == "channel 9";
  };
  ASSERT_TRUE(eventually(tableShown, 60s)) << describe(widgets) << c.gui.transcript();
  EXPECT_TRUE(shows(widgets, "button", "Download again")) << describe(widgets);
  // The simulator spreads its channels from 191.5 to 196.0 THz.
  EXPECT_EQ(cell(widgets, 9, 1), "channel 0");
  EXPECT_EQ(cell(widgets, 9, 2), "191.500000");
  EXPECT_EQ(cell(widgets, 18, 2), "196.000000");
  const std::optional<std::string> frequency7 = cell(widgets, 16, 2);
  ASSERT_TRUE(frequency7 && !frequency7->empty()) << describe(widgets);
  EXPECT_FALSE(shows(widgets, "button", "jump")) << describe(widgets);

  // On in hush mode (set on the laser itself): the jump row comes.
  sim.command("set 50 8");
  sim.command("set 144 2");
  ASSERT_TRUE(eventually([&] { return showsNow("button", "jump"); }, kSettleBound)) << describe(widgets);
  EXPECT_FALSE(shows(widgets, "button", "Calibrate")) << describe(widgets);
  reply = c.gui.command("set \"to channel\" 7");
  ASSERT_TRUE(reply.ok) << reply.error;
  reply = c.gui.command("press jump");
  ASSERT_TRUE(reply.ok) << reply.error;

  // The console's COMS log: entry 7 selected, then the jump, both taken by the laser
  // (it refuses a jump to an entry past its table or while calibrating).
  const auto go = write208(1);
  std::vector<Exchange> wire;
  const auto jumped = [&] {
    const auto log = c.nonEmptyLog("COMS_");
    if (log.empty()) return false;
    wire = exchanges(readFile(log));
    for (const auto& e : wire)
      if (e.sent == go) return true;
    return false;
  };
  ASSERT_TRUE(eventually(jumped, kSettleBound)) << c.gui.transcript();
  std::optional<Exchange> select, jump;
  for (const auto& e : wire) {
    if (!isWriteTo208(e.sent)) continue;
    if (e.sent == go) {
      jump = e;
      break;
    }
    select = e;
  }
  ASSERT_TRUE(select && jump);
  EXPECT_EQ(select->sent, write208(16391)) << std::hex << select->sent;
  EXPECT_EQ(replyStatus(select->received), 0) << std::hex << select->received;
  EXPECT_EQ(replyStatus(jump->received), 0) << std::hex << jump->received;
}
