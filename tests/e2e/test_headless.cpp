// The headless connect run (--connect --smoke-screenshot): it reports the outcome on
// one line, leaves a picture of the window and says so in its exit code.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "RunCommand.h"
#include "SimProcess.h"

using namespace lorvex::testing;

namespace {

struct HeadlessCase {
  const char* name;
  std::vector<std::string> simArgs;  // empty: a port path that does not exist
  int exitCode;
  const char* outcome;                    // the line reporting the outcome starts so
  std::vector<std::string> outcomeHolds;  // and holds these
};

void PrintTo(const HeadlessCase& h, std::ostream* os) { *os << h.name; }

const HeadlessCase kCases[] = {
    {"Laser", {"--profile", "lxtr700"}, 0, "connected: first graph point after ", {" s"}},
    // The status line of a connect that never opened the port, then the error line.
    {"MissingPort",
     {},
     1,
     "connect failed: ",
     {"Status Message:", "Serial Connection Not Established. Issue with the port."}},
};

class Headless : public ::testing::TestWithParam<HeadlessCase> {};

}  // namespace

TEST_P(Headless, ReportsTheOutcomeSavesThePictureAndExits) {
  const auto& h = GetParam();
  std::unique_ptr<sim::SimProcess> sim;
  std::string port = "/dev/lorvex-no-such-port";
  if (!h.simArgs.empty()) {
    sim = std::make_unique<sim::SimProcess>(kSimExe, h.simArgs);
    port = sim->port();
  }
  TempDir dir;
  const auto png = dir.path() / "window.png";
  GuiProcess gui(kGuiExe, dir.path(), {"--port", port, "--connect", "--smoke-screenshot", png.string()});

  // The run gives up by itself after 90 s; beyond that it hangs.
  const auto ended = gui.waitExit(std::chrono::seconds(120));
  ASSERT_TRUE(ended.has_value()) << "still running\n" << gui.transcript();
  EXPECT_EQ(*ended, h.exitCode) << gui.transcript();

  const auto& out = gui.transcript();
  const auto at = out.find(std::string("\n") + h.outcome);
  const auto start = out.rfind(h.outcome, 0) == 0 ? 0 : at == std::string::npos ? at : at + 1;
  ASSERT_NE(start, std::string::npos) << out;
  // The reported failure may run over several lines (status, then error line).
  const std::string report = out.substr(start);
  for (const auto& part : h.outcomeHolds) EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << out;
  if (h.exitCode == 0) {
    // "after S.SS s": a number measured from the press.
    const auto number = report.substr(std::string(h.outcome).size());
    EXPECT_GT(std::stod(number), 0.0) << report;
  }

  ASSERT_TRUE(std::filesystem::exists(png)) << out;
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Connect, Headless, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --help and --version are answered before the window toolkit starts, so a machine
// without a display gets them too instead of Qt's abort.
TEST(HeadlessOptions, HelpAndVersionNeedNoDisplay) {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kGuiExe;
  const auto help = runCommand(noDisplay + " --help");
  EXPECT_EQ(help.exitCode, 0) << help.output;
  for (const char* option :
       {"--port PATH", "--connect", "--serve [ADDR:]PORT", "--smoke-screenshot FILE", "--test-hook", "--version"})
    EXPECT_TRUE(contains(help.output, option)) << option << "\n" << help.output;

  const auto version = runCommand(noDisplay + " --version");
  EXPECT_EQ(version.exitCode, 0) << version.output;
  EXPECT_EQ(version.output.rfind("lorvex-gui ", 0), 0u) << version.output;
}
