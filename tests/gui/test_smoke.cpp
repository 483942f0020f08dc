// lorvex-gui as a process: the headless smoke run saves a picture of the window and
// ends through the close protocol.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TempDir.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Smoke, ScreenshotRunSavesAPictureAndClosesInOrder) {
  lorvex::testing::TempDir dir;
  const auto png = dir.path() / "window.png";
  const std::string command = "cd '" + dir.path().string() +
                              "' && QT_QPA_PLATFORM=offscreen '" LORVEX_GUI_EXE "' --smoke-screenshot '" +
                              png.string() + "' 2>&1; echo \"EXIT $?\"";
  const auto start = Clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  Clock::time_point allDone{};
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    out += line;
    if (std::string(line) == "All done. Exiting application.\n") allDone = Clock::now();
  }
  const auto end = Clock::now();
  pclose(pipe);

  EXPECT_NE(out.find("EXIT 0\n"), std::string::npos) << out;
  ASSERT_TRUE(std::filesystem::exists(png)) << out;
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Logfiles"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Configuration.txt"));

  ASSERT_NE(allDone, Clock::time_point{}) << out;
  // The wait for the loops (up to 4 s, over as soon as none is left), then the process
  // is gone. The upper bounds only catch a hang (the log flushes may add up to 2 s
  // each on a slow disk).
  EXPECT_LE(end - allDone, 30s) << out;
  EXPECT_LE(end - start, 60s);
  const auto done = out.find("All done. Exiting application.");
  // The loop ended in the close. It may see SHUTDOWN before that line is printed (the
  // close sets it first), so its line may come on either side.
  EXPECT_NE(out.find("Terminating thread Device\n"), std::string::npos) << out;
  // The loops ended in the wait at the latest, so none is listed as still running.
  EXPECT_EQ(out.find("\nDevice\n", done), std::string::npos) << out;
}

TEST(Smoke, UnknownOptionIsAUsageError) {
  lorvex::testing::TempDir dir;
  const std::string command =
      "cd '" + dir.path().string() + "' && QT_QPA_PLATFORM=offscreen '" LORVEX_GUI_EXE "' --bogus >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}
