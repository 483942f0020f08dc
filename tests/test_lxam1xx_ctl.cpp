// lorvexctl identify and versions as a lab script runs them: the simulated text
// device or laser on a pseudo-terminal, and the local HTTPS update server.

#include <gtest/gtest.h>

#include <string>

#include "RunCommand.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "https/Pages.h"
#include "https/UpdateServer.h"

using namespace lorvex::testing;

namespace {

const std::string kCtl = LORVEX_CTL_EXE;

struct Lab {
  TempDir work;  // lorvexctl's working directory: no Configuration.txt, no firmware files
  TempDir pages;
  TempDir certDir;
  Certificates certs = makeCertificates(certDir.path());
  UpdateServer server{pages.path(), certs};

  CommandResult ctl(const std::string& args, const std::string& serverAddress = "") {
    return runCommand("cd '" + work.path().string() + "' && LORVEX_UPDATE_SERVER='" +
                      (serverAddress.empty() ? server.address() : serverAddress) + "' LORVEX_CA_BUNDLE='" +
                      certs.ca.string() + "' " + kCtl + " " + args);
  }
};

}  // namespace

TEST(LorvexctlUpdateServer, IdentifyPrintsTheTextDeviceAndTheOfferedFirmware) {
  Lab lab;
  writeFile(lab.pages.path() / "_LXAM1xxFirmware", lxam1xxPage("215", {":SYSTEM:A 1;", ":SYSTEM:B 2;"}));
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--profile", "text", "--steady", "--fwversion", "210"});

  auto r = lab.ctl("--port " + sim.port() + " identify");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line :
       {"text device (LXAM1xx)", "Serialnumber = LXAM10004321", "Partnumber = LXAM100", "PowerMIN = -10",
        "PowerMAX = 10", "WavelengthMIN = 1527", "WavelengthMAX = 1567", "WavelengthActual = 1550", "FWVERSION = 210",
        "FWVERSIONACTUAL = 210", "LXAM1xxOPENENED = True", "firmware lines: 3 from https://127.0.0.1:"})
    EXPECT_TRUE(contains(r.output, line)) << line << "\n" << r.output;

  // A local firmware file names the version offered.
  writeFile(lab.work.path() / "LXAM1xx_TS215_release.txt", "");
  r = lab.ctl("--port " + sim.port() + " identify");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "FWVERSIONACTUAL = 215")) << r.output;

  // No page: the device is identified all the same, with no lines to offer.
  std::filesystem::remove(lab.pages.path() / "_LXAM1xxFirmware");
  r = lab.ctl("--port " + sim.port() + " identify");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "Serialnumber = LXAM10004321")) << r.output;
  EXPECT_TRUE(contains(r.output, "firmware lines: none")) << r.output;
}

TEST(LorvexctlUpdateServer, VersionsPrintsTheConsoleAndFirmwareChecks) {
  Lab lab;
  writeFile(lab.pages.path() / "GUI_VERSION_STATUS", consolePage("2026.10.01", kConsoleEntries));
  auto r = lab.ctl("versions");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line : {"GUICurrent = 2026.09.02", "GUIchecked = True", "GUIVersionCurrent = False",
                           "GUILatest = [2026, 10, 1]", "    -Fasterconnect", "    -Firstrelease"})
    EXPECT_TRUE(contains(r.output, line)) << line << "\n" << r.output;

  // The simulated LXTR700 reports TS 40.123, the stamp 10363.
  auto sections = standardSections();
  sections[0].current = "10400";
  sections[0].entries.insert(sections[0].entries.begin(), {"Newest", "10363"});
  writeFile(lab.pages.path() / "FW_VERSION_STATUS", firmwarePage(sections));
  sim::SimProcess laser(LORVEX_SIM_EXE, {"--steady"});
  r = lab.ctl("--port " + laser.port() + " versions");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line : {"DeviceType = LXTR700", "FWTimeStamp = 10363", "FWchecked = True",
                           "FWVersionCurrent = False", "FWLatest = 10400", "    -Newest"})
    EXPECT_TRUE(contains(r.output, line)) << line << "\n" << r.output;
  EXPECT_FALSE(contains(r.output, "Sweepfaster")) << r.output;

  // A server that is not there: the console could not check.
  lab.server.stop();
  r = lab.ctl("versions");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_TRUE(contains(r.output, "GUIchecked = False")) << r.output;
  EXPECT_TRUE(contains(r.output, "GUIVersionCurrent = True")) << r.output;
  EXPECT_TRUE(contains(r.output, "reason: https://127.0.0.1:")) << r.output;
}
