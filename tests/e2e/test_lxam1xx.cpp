// The LXAM1xx tab in the real window against lorvex-sim's text device, with the
// local HTTPS update server offering firmware lines and a firmware file in the
// console's folder offering version 215 (the simulator runs 210): the tab shows what
// identification found and the power reading, "Update" sets the wavelength on the
// device, and "FW Update Available" with "High Speed" sends the lines, after which the
// monitor goes on and the device still answers at 9600 baud. The simulator's `report`
// tells what reached it.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "SimProcess.h"
#include "https/UpdateServer.h"

using namespace lorvex::testing;
using namespace std::chrono_literals;

namespace {

const std::string kTab = "LXAM1xx";
// The monitor starts a second after the window and identification fetches a page.
constexpr auto kFirstPassBound = 60s;
// Eight lines at 0.2 s at least, the five seconds' pause, the rate switches.
constexpr auto kUpdateBound = 90s;

// The maker's firmware page as the update server serves it: the version, then the
// commands each followed by "<br />", the last one ":;".
std::string firmwarePage(const std::string& version, const std::vector<std::string>& commands) {
  std::string page = "<html><body>\n<h2>LXAM1xx firmware Version [" + version + "]</h2>\n<p>";
  for (const auto& c : commands) page += c + "<br />";
  return page + ":;<br /></p>\n</body></html>\n";
}

std::optional<std::string> named(const std::vector<HookWidget>& widgets, const std::string& name) {
  for (const auto& w : widgets)
    if (w.tab == kTab && w.where == name) return w.text;
  return std::nullopt;
}

// The update server with the firmware page, and a console whose folder holds a
// firmware file; its version checks go to that server.
struct Lab {
  TempDir pages;
  TempDir certDir;
  Certificates certs = makeCertificates(certDir.path());
  UpdateServer server{pages.path(), certs};
  TempDir work;
  std::optional<GuiProcess> gui;
  std::vector<HookWidget> widgets;

  explicit Lab(const std::vector<std::string>& firmware) {
    writeFile(pages.path() / "_LXAM1xxFirmware", firmwarePage("215", firmware));
    writeFile(work.path() / "LXAM1xx_TS215_x.txt", "");
    gui.emplace(kGuiExe, work.path(), std::vector<std::string>{"--test-hook"},
                std::map<std::string, std::string>{{"LORVEX_UPDATE_SERVER", server.address()},
                                                   {"LORVEX_CA_BUNDLE", certs.ca.string()}});
  }

  template <class Check>
  bool waitFor(Check check, std::chrono::steady_clock::duration bound = kSettleBound) {
    return eventually(
        [&] {
          widgets = gui->texts();
          return check(widgets);
        },
        bound);
  }
  bool send(const std::string& command) {
    const auto reply = gui->command(command);
    if (!reply.ok) ADD_FAILURE() << command << ": " << reply.error << "\n" << gui->transcript();
    return reply.ok;
  }
};

// The simulator's wavelength and firmware line count, as its `report` writes them.
struct SimReport {
  explicit SimReport(sim::SimProcess& s) : sim(s) {}
  sim::SimProcess& sim;
  TempDir dir;
  std::string last;

  bool shows(const std::string& line) {
    return eventually(
        [&] {
          const auto file = dir.path() / "report.txt";
          sim.command("report " + file.string());
          last = readFile(file);
          return last.find(line + "\n") != std::string::npos;
        },
        kSettleBound);
  }
};

}  // namespace

TEST(LXAM1xxSession, TheTabShowsTheDeviceSetsItsWavelengthAndUpdatesItsFirmware) {
  Lab lab({":SYSTEM:FW 1;", ":SYSTEM:FW 2;", ":SYSTEM:FW 3;", ":SYSTEM:FW 4;", ":SYSTEM:FW 5;", ":SYSTEM:FW 6;",
           ":SYSTEM:FW 7;"});
  sim::SimProcess sim(kSimExe, {"--profile", "text", "--steady"});
  SimReport report(sim);
  ASSERT_TRUE(lab.gui->waitReady()) << "no 'hook: ready'\n" << lab.gui->transcript();
  ASSERT_TRUE(lab.send("select " + sim.port()));
  ASSERT_TRUE(lab.send("connect"));
  const auto s = lab.gui->waitForState([](const HookState& st) { return isConnected(st) && st.listed("tabs", kTab); },
                                       kConnectBound);
  ASSERT_TRUE(isConnected(s) && s.listed("tabs", kTab)) << s.describe() << lab.gui->transcript();
  EXPECT_EQ(s["status"], "Detected LXAM1xx") << s.describe();
  ASSERT_TRUE(lab.send("tab " + kTab));

  const auto filledIn = [](const std::vector<HookWidget>& w) {
    return named(w, "lxam-serial") == "LXAM10004321" && named(w, "lxam-power") == "-3.00 dBm";
  };
  ASSERT_TRUE(lab.waitFor(filledIn, kFirstPassBound)) << describe(lab.widgets) << lab.gui->transcript();
  const std::map<std::string, std::string> expected = {
      {"lxam-partnumber", "LXAM100"},       {"lxam-version", "TS 210"},
      {"lxam-power-range", "-10 - 10 dBm"}, {"lxam-wavelength-range", "1527 - 1567 nm"},
      {"lxam-wavelength", "1550"},          {"lxam-fwupdate", "FW Update Available"},  // 215 offered by the file
      {"lxam-highspeed", "High Speed"},     {"lxam-update", "Update"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(named(lab.widgets, name), text) << name << describe(lab.widgets);
  EXPECT_EQ(named(lab.widgets, "lxam-progress"), std::nullopt) << "hidden";

  ASSERT_TRUE(lab.send("set lxam-wavelength 1560"));
  ASSERT_TRUE(lab.send("press lxam-update"));
  EXPECT_TRUE(report.shows("wavelength 1560")) << report.last;

  // The update at 115200 baud: every line reaches the device, the rate commands'
  // replies reach the console's output, and the monitor goes on.
  ASSERT_TRUE(lab.send("check lxam-highspeed on"));
  ASSERT_TRUE(lab.send("press lxam-fwupdate"));
  EXPECT_TRUE(report.shows("firmware-lines 7")) << report.last;
  const auto updated = [](const std::vector<HookWidget>& w) {
    return named(w, "lxam-power") == "-3.00 dBm" && !named(w, "lxam-progress") &&
           named(w, "lxam-fwupdate") == "FW Update Available";
  };
  // Shown again only once the update has ended (its pause, the rate back).
  const bool rateBack =
      lab.gui->transcript().find("BAUDRATE 9600;") != std::string::npos ||
      lab.gui->waitForLine([](const std::string& l) { return l == "BAUDRATE 9600;"; }, kUpdateBound).has_value();
  EXPECT_TRUE(rateBack) << lab.gui->transcript();
  EXPECT_TRUE(lab.waitFor(updated)) << describe(lab.widgets) << lab.gui->transcript();
  const std::string out = lab.gui->transcript();
  EXPECT_NE(out.find("BAUDRATE 115200;"), std::string::npos) << out;
  EXPECT_EQ(out.find("Upgrade stopped"), std::string::npos) << out;

  // Back at 9600 baud the device still takes a wavelength.
  ASSERT_TRUE(lab.send("set lxam-wavelength 1545"));
  ASSERT_TRUE(lab.send("press lxam-update"));
  EXPECT_TRUE(report.shows("wavelength 1545")) << report.last;
  EXPECT_TRUE(lab.waitFor([](const auto& w) { return named(w, "lxam-wavelength") == "1545"; }))
      << describe(lab.widgets);
}
