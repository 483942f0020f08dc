// lorvexctl's `firmware FILE` as a lab script runs it, against lorvex-sim over a
// pseudo-terminal: a valid image goes in and the laser talks at its old rate again, a
// laser that breaks a step gives the report and its exit code, and Ctrl-C stops it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunCommand.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "WaitUntil.h"

extern char** environ;

using namespace lorvex::testing;

namespace {

const std::string kCtl = LORVEX_CTL_EXE;
const std::string kSim = LORVEX_SIM_EXE;
const char* const kStopped = "Upgrade stopped by the operator; the laser keeps its old firmware.";
// IOCap read at 9600 baud: code 0 (9600) in bits 7-4, the fastest code 4 in bits 3-0.
const char* const kAtOldRate = "value: 4 (0x0004)";

std::string ctl(const sim::SimProcess& sim, const std::string& args) {
  return kCtl + " --port " + sim.port() + " " + args;
}

// lorvexctl with `args`, its stdout and stderr into the files `out` and `err`; the pid.
pid_t spawnCtl(std::vector<std::string> args, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), kCtl);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, kCtl.c_str(), &files, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Its exit code once it ends; -1 when it has not ended within the bound (it is killed).
int exitOf(pid_t pid) {
  int status = 0;
  if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A valid image of `bytes` bytes, as the simulator writes it.
std::string makeRay(const TempDir& dir, int bytes) {
  const std::string file = (dir.path() / "image.ray").string();
  const auto r = runCommand(kSim + " --make-ray " + file + " --ray-bytes " + std::to_string(bytes));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return file;
}

}  // namespace

TEST(LorvexctlFirmware, AValidImageGoesInAndTheLaserTalksAtItsOldRateAgain) {
  TempDir dir;
  const std::string ray = makeRay(dir, 3001);  // odd: one zero byte appended
  sim::SimProcess sim(kSim, {});
  const auto r = runCommand(ctl(sim, "firmware " + ray));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "(1501 words)")) << r.output;
  // The rate the words go at, beside the one the laser was found at.
  EXPECT_TRUE(contains(r.output, "(1501 words) to the laser on " + sim.port() +
                                     " at 115200 baud (found at 9600 baud, set back at the end)\n"))
      << r.output;
  EXPECT_TRUE(contains(r.output, "100 percent, ")) << r.output;
  EXPECT_TRUE(contains(r.output, "Seconds elapsed ")) << r.output;
  EXPECT_TRUE(contains(r.output, "Firmware download done in ")) << r.output;
  EXPECT_TRUE(contains(r.output, " s\nUpgrade complete: the laser runs the new image.\n")) << r.output;
  const auto iocap = runCommand(ctl(sim, "read 0x0D"));
  EXPECT_TRUE(contains(iocap.output, kAtOldRate)) << iocap.output;
}

TEST(LorvexctlFirmware, FailuresSayWhereAndExitNonZero) {
  TempDir dir;
  const std::string ray = makeRay(dir, 400);
  struct Case {
    std::vector<std::string> sim;
    const char* reason;
    const char* alsoSays;
  } cases[] = {
      {{"--dl-fail", "abort"}, "Abort response not correct;", "(200 words)"},
      // Refused words are reported and skipped; the laser then finds the image incomplete.
      {{"--dl-fail", "ear"}, "DLStatus error message;", "Write failed 2 "},
      {{"--dl-fail", "init-check"}, "DLConfig Init Check error message;", "100 percent, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    sim::SimProcess sim(kSim, c.sim);
    const auto r = runCommand(ctl(sim, "firmware " + ray));
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_TRUE(contains(r.output, std::string(c.reason) + " Upgrade process terminated.\nDevice in unknown state.\n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, c.alsoSays)) << r.output;
    EXPECT_FALSE(contains(r.output, "Firmware download done")) << r.output;
    // Such a failure leaves the link as it was: the laser still talks at 115200.
    const auto iocap = runCommand(ctl(sim, "--baud 115200 read 0x0D"));
    EXPECT_TRUE(contains(iocap.output, "value: 68 (0x0044)")) << iocap.output;
  }
}

TEST(LorvexctlFirmware, NothingIsSentForABadFileOrATextDevice) {
  TempDir dir;
  // The file is looked at before any port is opened.
  const auto missing =
      runCommand(kCtl + " --port /dev/lorvex-no-such-port firmware " + (dir.path() / "none.ray").string());
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
  EXPECT_TRUE(contains(missing.output, "Cannot read")) << missing.output;
  EXPECT_TRUE(contains(missing.output, "none.ray")) << missing.output;

  const std::string ray = makeRay(dir, 40);
  sim::SimProcess text(kSim, {"--profile", "text"});
  const auto scpi = runCommand(ctl(text, "firmware " + ray));
  EXPECT_EQ(scpi.exitCode, 1) << scpi.output;
  EXPECT_TRUE(contains(scpi.output, "text (SCPI) device")) << scpi.output;

  // What is no firmware file is refused before it is read: nothing blocks on a FIFO,
  // reads /dev/zero for ever or takes a gibibyte into memory.
  const auto fifo = dir.path() / "pipe.ray";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = dir.path() / "huge.ray";
  std::ofstream(huge, std::ios::binary).put('\x01');
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  const struct {
    std::string file;
    const char* says;
  } refused[] = {
      {fifo.string(), " is a pipe (FIFO), not a firmware file"},
      {"/dev/zero", " is a device, not a firmware file"},
      {dir.path().string(), " is a folder, not a firmware file"},
      {huge.string(), " is larger than 8 MiB (8388608 bytes), the most a firmware image may have"},
  };
  for (const auto& f : refused) {
    SCOPED_TRACE(f.file);
    // timeout(1) ends a command that hangs, with exit code 124.
    const auto r = runCommand("timeout 60 " + kCtl + " --port /dev/lorvex-no-such-port firmware " + f.file);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(contains(r.output, "lorvexctl: " + f.file + f.says)) << r.output;
  }

  for (const char* args : {"firmware", "firmware a.ray b.ray", "--baud 9600 firmware a.ray"}) {
    const auto u = runCommand(kCtl + " --port X " + args);
    EXPECT_EQ(u.exitCode, 2) << args << ": " << u.output;
  }
}

TEST(LorvexctlFirmware, CtrlCStopsTheDownloadAndBringsTheOldRateBack) {
  TempDir dir;
  // At the paced line rate this takes well over a minute: Ctrl-C lands mid-download.
  const std::string ray = makeRay(dir, 131072);
  sim::SimProcess sim(kSim, {"--pace"});
  const std::string out = (dir.path() / "out.txt").string();
  const std::string err = (dir.path() / "err.txt").string();

  const pid_t pid = spawnCtl({"--port", sim.port(), "firmware", ray}, out, err);
  ASSERT_GT(pid, 0);

  // The first progress line: the words are going out.
  const bool started = waitUntil([&] { return contains(readFile(err), " percent, "); });
  if (!started) kill(pid, SIGKILL);
  ASSERT_TRUE(started) << readFile(out) << readFile(err);
  kill(pid, SIGINT);

  EXPECT_EQ(exitOf(pid), 7) << readFile(out) << readFile(err);
  EXPECT_TRUE(contains(readFile(out), kStopped)) << readFile(out);
  EXPECT_FALSE(contains(readFile(out), "Firmware download done")) << readFile(out);

  const auto iocap = runCommand(ctl(sim, "read 0x0D"));
  EXPECT_TRUE(contains(iocap.output, kAtOldRate)) << iocap.output;
}

TEST(LorvexctlFirmware, APortThatGoesMidDownloadIsNamed) {
  TempDir dir;
  const std::string ray = makeRay(dir, 131072);  // paced: minutes
  sim::SimProcess sim(kSim, {"--pace"});
  const std::string out = (dir.path() / "out.txt").string();
  const std::string err = (dir.path() / "err.txt").string();
  const pid_t pid = spawnCtl({"--port", sim.port(), "firmware", ray}, out, err);
  ASSERT_GT(pid, 0);
  const bool started = waitUntil([&] { return contains(readFile(err), " percent, "); });
  if (!started) kill(pid, SIGKILL);
  ASSERT_TRUE(started) << readFile(out) << readFile(err);

  sim.stop();  // the port goes, as an unplugged adapter's does
  // Named as the port, not as a busy laser that did not take a word.
  EXPECT_EQ(exitOf(pid), 6) << readFile(out) << readFile(err);
  const std::string said = readFile(out);
  EXPECT_TRUE(contains(said, "Lost the port " + sim.port() + " at word ")) << said;
  EXPECT_TRUE(contains(said, " of 65536; Upgrade process terminated.\nDevice in unknown state.\n")) << said;
  EXPECT_FALSE(contains(said, "within 10 seconds")) << said;
}
