// The FW Upgrade tab in the real window against lorvex-sim's laser: an image made by
// the simulator downloaded to its end (the laser runs it, as the console's COMS log
// shows), and a download stopped by the operator, after which the console still talks
// to the laser at the old rate.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "link/Frame.h"

using namespace lorvex::testing;

namespace {

constexpr const char* kTab = "FW Upgrade";
// A download's own bound: thousands of exchanges on a loaded machine.
constexpr auto kDownloadBound = 120s;

// An image the simulated laser takes as valid, written by lorvex-sim itself.
std::filesystem::path makeRay(const Console& c, int bytes) {
  const auto file = c.dir.path() / "firmware.ray";
  const auto made = runCommand(kSimExe + " --make-ray " + file.string() + " --ray-bytes " + std::to_string(bytes));
  EXPECT_EQ(made.exitCode, 0) << made.output;
  return file;
}

// Connects, opens the tab and loads `ray` through the file dialog, as the operator
// would; the widgets shown once Upgrade is offered.
std::vector<HookWidget> connectAndLoad(Console& c, const std::string& port, const std::filesystem::path& ray) {
  std::vector<HookWidget> widgets;
  const auto s = c.connect(port);
  EXPECT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
  EXPECT_TRUE(s.listed("tabs", kTab)) << s.describe();
  for (const std::string& command :
       {std::string("tab ") + kTab, "file " + ray.string(), std::string("press Select ray file")}) {
    const auto reply = c.gui.command(command);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.error << "\n" << c.gui.transcript();
  }
  const std::string selected = "Ray File Selected: " + ray.string();
  const bool offered = eventually(
      [&] {
        widgets = c.gui.texts();
        return shows(widgets, "label", selected, kTab) && shows(widgets, "button", "Upgrade", kTab);
      },
      kSettleBound);
  EXPECT_TRUE(offered) << describe(widgets) << c.gui.transcript();
  return widgets;
}

bool idleButtons(const std::vector<HookWidget>& widgets) {
  return shows(widgets, "button", "Upgrade", kTab) && shows(widgets, "button", "Select ray file", kTab) &&
         !shows(widgets, "button", "Stop", kTab);
}

// The percentage the file line shows while the progress runs, or -1.
int shownPercent(const std::vector<HookWidget>& widgets) {
  static const std::regex progress("Progress: ([0-9]+) percent");
  std::smatch m;
  for (const auto& w : widgets)
    if (w.tab == kTab && w.kind == "label" && std::regex_match(w.text, m, progress)) return std::stoi(m[1]);
  return -1;
}

// Whether the COMS log holds the run command (0x0320 to DLConfig) answered with status 0.
bool laserRanTheImage(const std::string& comsText) {
  const auto run = lorvex::frameWord(lorvex::buildRequest(0x14, 0x0320, true));
  std::istringstream in(comsText);
  for (std::string line; std::getline(in, line);) {
    unsigned long long sent = 0, received = 0;
    const auto at = line.find("Sent = 0x");
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str() + at, "Sent = 0x%llx Received = 0x%llx", &sent, &received) == 2 && sent == run)
      return (received >> 24 & 3) == 0;
  }
  return false;
}

}  // namespace

TEST(FirmwareUpgradeSession, AnImageMadeByTheSimulatorIsDownloadedAndRun) {
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--pending-ms", "100", "--init-check-ms", "300"});
  Console c;
  ASSERT_HOOK_READY(c);
  const auto ray = makeRay(c, 4000);
  connectAndLoad(c, sim.port(), ray);
  ASSERT_FALSE(HasFailure());

  auto reply = c.gui.command("press Upgrade");
  ASSERT_TRUE(reply.ok) << reply.error;
  std::vector<HookWidget> widgets;
  const auto done = [&] {
    widgets = c.gui.texts();
    return shows(widgets, "label", "Progress: 100 percent", kTab) && idleButtons(widgets);
  };
  ASSERT_TRUE(eventually(done, kDownloadBound)) << describe(widgets) << c.gui.transcript();
  // Nothing went wrong, and the last line says so.
  for (const auto& w : widgets) EXPECT_EQ(w.text.find("Upgrade process terminated"), std::string::npos) << w.text;
  ASSERT_TRUE(eventually(
      [&] {
        widgets = c.gui.texts();
        return shows(widgets, "label", "Upgrade complete: the laser runs the new image.", kTab);
      },
      kSettleBound))
      << describe(widgets);
  ASSERT_TRUE(eventually([&] { return laserRanTheImage(readFile(c.nonEmptyLog("COMS_"))); }, kSettleBound))
      << c.gui.transcript();
  EXPECT_NE(c.gui.transcript().find("Seconds elapsed"), std::string::npos) << c.gui.transcript();
  EXPECT_TRUE(isConnected(c.gui.state()));
}

TEST(FirmwareUpgradeSession, StopKeepsTheOldFirmwareAndTheLinkAtItsOldRate) {
  // An image that takes minutes, every word answered CP for a while: Stop lands on a busy
  // laser, which must finish that word before it hears the abort and the old rate code.
  sim::SimProcess sim(kSimExe,
                      {"--profile", "lxtr700", "--pending-ms", "100", "--ear-cp-every", "1", "--ear-cp-ms", "5"});
  Console c;
  ASSERT_HOOK_READY(c);
  const auto ray = makeRay(c, 400'000);
  connectAndLoad(c, sim.port(), ray);
  ASSERT_FALSE(HasFailure());

  auto reply = c.gui.command("press Upgrade");
  ASSERT_TRUE(reply.ok) << reply.error;
  std::vector<HookWidget> widgets;
  const auto underWay = [&] {
    widgets = c.gui.texts();
    return shownPercent(widgets) > 0 && shows(widgets, "button", "Stop", kTab);
  };
  ASSERT_TRUE(eventually(underWay, kDownloadBound)) << describe(widgets) << c.gui.transcript();
  ASSERT_LT(shownPercent(widgets), 100) << describe(widgets);
  reply = c.gui.command("press Stop");
  ASSERT_TRUE(reply.ok) << reply.error;

  const auto stopped = [&] {
    widgets = c.gui.texts();
    return shows(widgets, "label", "Upgrade stopped by the operator; the laser keeps its old firmware.", kTab) &&
           idleButtons(widgets);
  };
  ASSERT_TRUE(eventually(stopped, kSettleBound)) << describe(widgets) << c.gui.transcript();
  EXPECT_LT(shownPercent(widgets), 100) << describe(widgets);

  // Back at the old rate: the tab's status loop follows the output switched on and off
  // at the laser (Upgrade comes back only on a read that answers 0), and the
  // connection stays up.
  for (const char* resena : {"8", "0"}) {
    sim.command(std::string("set 50 ") + resena);
    const bool offered = resena == std::string("0");
    ASSERT_TRUE(eventually(
        [&] {
          widgets = c.gui.texts();
          return shows(widgets, "button", "Upgrade", kTab) == offered &&
                 shows(widgets, "button", "Select ray file", kTab);
        },
        kSettleBound))
        << resena << "\n"
        << describe(widgets) << c.gui.transcript();
  }
  const auto s = c.gui.state();
  EXPECT_TRUE(isConnected(s)) << s.describe() << c.gui.transcript();
}

TEST(FirmwareUpgradeSession, APortThatGoesMidDownloadEndsTheConnectionWithAWordOnTheDownload) {
  // Paced at the line rate, the image takes minutes: the port goes mid-download.
  sim::SimProcess sim(kSimExe, {"--profile", "lxtr700", "--pending-ms", "100", "--pace"});
  Console c;
  ASSERT_HOOK_READY(c);
  const auto ray = makeRay(c, 400'000);
  connectAndLoad(c, sim.port(), ray);
  ASSERT_FALSE(HasFailure());
  auto reply = c.gui.command("press Upgrade");
  ASSERT_TRUE(reply.ok) << reply.error;
  std::vector<HookWidget> widgets;
  ASSERT_TRUE(eventually(
      [&] {
        widgets = c.gui.texts();
        return shownPercent(widgets) >= 0 && shows(widgets, "button", "Stop", kTab);
      },
      kDownloadBound))
      << describe(widgets) << c.gui.transcript();

  sim.stop();
  // The FW Upgrade tab goes with the connection: the Connection tab says what became of the download.
  const auto s = c.gui.waitForState([](const HookState& st) { return isDisconnected(st); }, kConnectBound);
  ASSERT_TRUE(isDisconnected(s)) << s.describe() << c.gui.transcript();
  // The hook writes a line break as \n. The termination text, the lost port (on lines of
  // its own), then the word on the download.
  const std::string status = s["status"];
  const std::string lost = kTerminated + "\\nThe port " + sim.port() + " went away";
  const std::string download =
      "\\nA firmware download was under way: the laser may be in an unknown state. Connect again and repeat the "
      "download.";
  EXPECT_EQ(status.rfind(lost, 0), 0u) << s.describe();
  EXPECT_TRUE(status.size() > download.size() &&
              status.compare(status.size() - download.size(), download.size(), download) == 0)
      << s.describe();
  EXPECT_FALSE(s.listed("tabs", kTab)) << s.describe();
}
