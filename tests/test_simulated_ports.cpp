// Ports the simulator serves are published in a private folder and recognised as
// simulated under any of their names; stale, planted and foreign entries are not.

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "PtyServer.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/SimPortFolder.h"
#include "link/SimulatedPorts.h"

namespace {

namespace fs = std::filesystem;
namespace sf = lorvex::simfolder;
using lorvex::PortInfo;
using lorvex::testing::TempDir;
using lorvex::testing::waitUntil;

// A pseudo-terminal this process holds open and nobody published.
struct Pty {
  // `path` stays empty when either call fails, so a test can check it before use. Both ends stay
  // open for the life of the object, which makes this process a holder of the terminal.
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
      char name[128];
      if (::ptsname_r(master, name, sizeof name) == 0) path = name;
    }
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // A copy would close the same descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  int slave = -1;
  std::string path;
};

// A pid that no process has any more.
long deadPid() {
  const pid_t child = ::fork();
  // _exit() skips the exit handlers and stream flushes inherited from the parent. The waitpid()
  // below is needed too: an unreaped child is a zombie, and its pid still counts as existing.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// With an error_code a missing folder does not throw; it yields false, the same as a folder with
// entries.
bool isEmptyFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_empty(p, ec) && !ec;
}

std::vector<std::pair<std::string, std::string>> pairs(const std::vector<PortInfo>& infos) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PortInfo& p : infos) out.emplace_back(p.device, p.description);
  return out;
}

// gtest builds a new fixture for each test, so each has its own temporary folder and does not see
// the links of another.
class SimulatedPorts : public ::testing::Test {
 protected:
  // The device is a default LaserModel whatever the profile, since these tests look at the
  // published name and not at replies. An empty `in` means the fixture's folder.
  std::unique_ptr<sim::PtyServer> serve(const std::string& profile, const std::string& in = {}) {
    sim::ServerOptions opts;
    opts.publishAs = profile;
    opts.publishDir = in.empty() ? folder : in;
    auto server = std::make_unique<sim::PtyServer>(std::make_unique<sim::LaserModel>(), opts);
    server->start();
    return server;
  }
  // A link in the simulator's form, named for `pid`, to `target`, in `where`.
  std::string plant(const fs::path& where, long pid, const std::string& target, const char* tag = "99") {
    // Plants in one folder need a distinct pid or tag, because create_symlink() throws if the name
    // is taken. The target is not checked, so it may be a plain file.
    fs::create_directories(where);
    const fs::path link = where / sf::linkName(pid, tag, "laser");
    fs::create_symlink(target, link);
    return link.string();
  }

  TempDir dir;
  // Built from `dir`, so it must stay declared after it. The folder does not exist yet; serving or
  // planting creates it.
  std::string folder = (dir.path() / "sims").string();
};

// The override wins, then the runtime folder, then /tmp. The number 7 goes into the name just in
// the /tmp case.
TEST(SimPortFolder, FolderFollowsTheSettings) {
  struct Case {
    const char* override;
    const char* runtimeDir;
    const char* expected;
  } cases[] = {
      {"/x/mine", "/run/user/7", "/x/mine"},         {nullptr, "/run/user/7", "/run/user/7/lorvex-sim"},
      {"", "/run/user/7", "/run/user/7/lorvex-sim"},  // set but empty counts as unset
      {nullptr, nullptr, "/tmp/lorvex-sim-7"},       {nullptr, "", "/tmp/lorvex-sim-7"},
  };
  // Null settings are printed as "(unset)", because streaming a null char pointer is undefined.
  for (const auto& c : cases)
    EXPECT_EQ(sf::folderFor(c.override, c.runtimeDir, 7), c.expected)
        << (c.override ? c.override : "(unset)") << " " << (c.runtimeDir ? c.runtimeDir : "(unset)");
}

// A slash is dropped from the tag ("pts/3" gives pts3), while slashes and spaces in the profile
// become underscores. The profile is the last part of the name and may hold dashes itself, so
// "chassis-dx" comes back whole.
TEST(SimPortFolder, LinkNamesRoundTripAndStrayNamesAreNotLinks) {
  struct Made {
    long pid;
    const char* tag;
    const char* profile;
    const char* name;
    const char* parsedProfile;
  } made[] = {
      {1234, "7", "laser", "sim-1234-7-laser", "laser"},
      {1234, "7", "chassis-dx", "sim-1234-7-chassis-dx", "chassis-dx"},
      {1, "", "", "sim-1-0-device", "device"},                      // neither given
      {5, "pts/3", "la/ser x", "sim-5-pts3-la_ser_x", "la_ser_x"},  // nothing a path could misread
  };
  for (const auto& m : made) {
    const std::string name = sf::linkName(m.pid, m.tag, m.profile);
    EXPECT_EQ(name, m.name);
    const auto parsed = sf::parseLinkName(name);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->pid, m.pid) << name;
    EXPECT_EQ(parsed->profile, m.parsedProfile) << name;
  }
  // Among the refused names are an empty pid, tag or profile, a pid that is not a number, one of
  // ten digits, and a capital S.
  for (const char* stray : {"notes.txt", "sim-", "sim-12", "sim-12-7", "sim-12-7-", "sim--7-laser", "sim-x-7-laser",
                            "sim-12--laser", "sim-0-7-laser",  // pid 0 would ask kill() about our own group
                            "sim-1234567890-7-laser", "sim-12-7-la/ser", "sim-12-7-la ser", "Sim-12-7-laser"})
    EXPECT_FALSE(sf::parseLinkName(stray)) << stray;
}

TEST_F(SimulatedPorts, RecognisesThePublishedPortUnderAnyNameAndNothingElse) {
  const auto server = serve("itla");
  ASSERT_TRUE(server->publishProblem().empty()) << server->publishProblem();
  const std::string port = server->portPath();
  Pty other;
  ASSERT_FALSE(other.path.empty());
  fs::create_symlink(port, dir.path() / "alias");
  std::ofstream(dir.path() / "file") << "x";

  // `other` is a real terminal held by this process, so the dead pid is what disqualifies this
  // link. The tags 91 to 94 keep the planted names apart.
  const std::string stale = plant(folder, deadPid(), other.path, "91");
  // Alive, but it does not hold the terminal: a pid taken over by another process.
  const std::string reusedPid = plant(folder, ::getppid(), other.path, "92");
  // The pid is alive and the name well formed; the target is what fails, as it is no terminal.
  const std::string toFile = plant(folder, ::getpid(), (dir.path() / "file").string(), "93");
  // This process holds `other` open, so the same link inside the folder would count.
  const std::string planted = plant(dir.path() / "elsewhere", ::getpid(), other.path, "94");

  struct Case {
    const char* name;
    std::string port;
    std::optional<std::string> profile;
  } cases[] = {
      {"the published link", server->publishedLink(), "itla"},
      {"the terminal it points to", port, "itla"},
      {"the terminal as a bare name", port.substr(5), "itla"},
      // Whatever the name, opening it reaches the simulator.
      {"another link to that terminal", (dir.path() / "alias").string(), "itla"},
      {"an unrelated pseudo-terminal", other.path, std::nullopt},
      {"a stale link (its simulator is gone)", stale, std::nullopt},
      {"a link of a living process that does not hold the terminal", reusedPid, std::nullopt},
      {"a published name for a plain file", toFile, std::nullopt},
      {"a link planted outside the folder", planted, std::nullopt},
      {"a missing path", "/dev/lorvex-no-such-port", std::nullopt},
      {"the folder itself", folder, std::nullopt},
      {"no name", "", std::nullopt},
  };
  // The name is shown as it was given: a port at /dev/pts/4 is also asked for as pts/4, which is
  // what substr(5) leaves, and must come out as "pts/4 (simulated itla)". Names without a profile
  // come out unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(lorvex::simulatedPortProfile(c.port, folder), c.profile) << c.name << ": " << c.port;
    EXPECT_EQ(lorvex::shownPortName(c.port, folder), c.profile ? c.port + " (simulated " + *c.profile + ")" : c.port)
        << c.name;
  }
  // Three planted links sit in the folder as well, yet one port is listed, under its terminal path
  // and not its link.
  EXPECT_EQ(pairs(lorvex::simulatedPortInfos(folder)),
            (std::vector<std::pair<std::string, std::string>>{{port, "lorvex-sim itla (simulated)"}}));
}

TEST_F(SimulatedPorts, ListsEveryLivePortInTerminalOrder) {
  std::vector<std::unique_ptr<sim::PtyServer>> servers;
  std::vector<lorvex::SimulatedPort> expected;
  for (const char* profile : {"laser", "icr40", "chassis-dx"}) {
    servers.push_back(serve(profile));
    expected.push_back({servers.back()->portPath(), servers.back()->publishedLink(), profile});
  }
  // Takes the number after the last slash, because as text "/dev/pts/10" would sort before
  // "/dev/pts/9".
  const auto number = [](const std::string& device) { return std::stoi(device.substr(device.rfind('/') + 1)); };
  std::sort(expected.begin(), expected.end(),
            [&](const auto& a, const auto& b) { return number(a.device) < number(b.device); });
  const auto listed = lorvex::simulatedPorts(folder);
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].device, expected[i].device) << i;
    EXPECT_EQ(listed[i].link, expected[i].link) << i;
    EXPECT_EQ(listed[i].profile, expected[i].profile) << i;
  }
}

TEST_F(SimulatedPorts, TheLinkGoesWithThePort) {
  struct Case {
    const char* name;
    void (*end)(sim::PtyServer&);
  } cases[] = {
      {"stop", [](sim::PtyServer& s) { s.stop(); }},
      {"vanish",
       [](sim::PtyServer& s) {
         s.vanish();
         // Waits for the server to report the port gone before the link is checked. A failed
         // ASSERT here leaves just the lambda, so the checks after c.end() still run.
         ASSERT_TRUE(waitUntil([&] { return s.vanished(); }));
       }},
  };
  for (const auto& c : cases) {
    const auto server = serve("laser");
    const std::string port = server->portPath();
    const std::string link = server->publishedLink();
    ASSERT_TRUE(fs::is_symlink(link)) << c.name << ": " << link;
    c.end(*server);
    EXPECT_FALSE(fs::is_symlink(link)) << c.name;
    EXPECT_TRUE(lorvex::simulatedPorts(folder).empty()) << c.name;
    EXPECT_FALSE(lorvex::simulatedPortProfile(port, folder)) << c.name;
  }
}

TEST_F(SimulatedPorts, PublishingClearsStaleLinksAndNothingElse) {
  Pty other;
  const auto live = serve("laser");
  // These two have the simulator's name form but no living holder behind them. "my-link" below
  // points at the same terminal and stays, because its name does not have that form.
  const std::string stale = plant(folder, deadPid(), other.path, "91");
  const std::string notHeld = plant(folder, ::getppid(), other.path, "92");
  std::ofstream(fs::path(folder) / "notes.txt") << "kept";
  fs::create_symlink(other.path, fs::path(folder) / "my-link");

  // Starting a second server triggers the clearing. The first one's link survives, since this
  // process is alive and holds that terminal.
  const auto next = serve("icr40");
  EXPECT_FALSE(fs::is_symlink(stale));
  EXPECT_FALSE(fs::is_symlink(notHeld));
  EXPECT_TRUE(fs::is_symlink(live->publishedLink()));
  EXPECT_TRUE(fs::is_symlink(next->publishedLink()));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "my-link"));
}

TEST_F(SimulatedPorts, AFolderThatIsNotPrivateIsNeitherReadNorWritten) {
  // This port is live and published in the fixture's folder, so a refusal below comes from the
  // folder given.
  const auto server = serve("laser");
  const std::string port = server->portPath();
  const fs::path open = dir.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  // In a private folder this link would count: its pid is this process, which holds the port.
  plant(open, ::getpid(), port);
  const fs::path alias = dir.path() / "alias";
  fs::create_directory_symlink(folder, alias);
  std::ofstream(dir.path() / "file") << "x";

  struct Case {
    const char* name;
    fs::path folder;
  } cases[] = {
      {"a symbolic link to a good folder", alias},
      {"a folder others may write", open},
      {"a missing folder", dir.path() / "missing"},
      {"a file", dir.path() / "file"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(lorvex::simulatedPortProfile(port, c.folder.string())) << c.name;
    EXPECT_TRUE(lorvex::simulatedPorts(c.folder.string()).empty()) << c.name;
  }
  // A simulator does not publish through a link either, but serves all the same.
  const auto refused = serve("laser", alias.string());
  EXPECT_NE(refused->publishProblem().find("symbolic link"), std::string::npos) << refused->publishProblem();
  EXPECT_TRUE(refused->publishedLink().empty());
  EXPECT_FALSE(refused->portPath().empty());
  // The refused server's port is absent from the real folder too, so nothing was published through
  // the alias.
  EXPECT_EQ(lorvex::simulatedPorts(folder).size(), 1u);
}

TEST_F(SimulatedPorts, ASimulatorMakesItsFolderPrivate) {
  const auto server = serve("laser");
  // The mask leaves the nine rwx bits, so the comparison is with 0700.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  server->stop();
  // Widening the existing folder checks that publishing tightens it again. Lookups do not do so:
  // they refuse an open folder, as the test before shows.
  fs::permissions(folder, fs::perms::all);
  const auto again = serve("laser");
  EXPECT_TRUE(again->publishProblem().empty()) << again->publishProblem();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(lorvex::simulatedPortProfile(again->portPath(), folder), "laser");
}

TEST_F(SimulatedPorts, WhatAnotherUserOwnsIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing files to another user needs root";
  constexpr uid_t kOther = 4242;
  const auto server = serve("laser");
  const std::string port = server->portPath();

  // A link planted in our folder by someone else; were it ours, it would count (this
  // process holds the terminal).
  Pty other;
  const std::string foreign = plant(folder, ::getpid(), other.path, "95");
  // lchown() changes the link itself; chown() would follow it and change the terminal's owner
  // instead.
  ASSERT_EQ(::lchown(foreign.c_str(), kOther, kOther), 0);
  EXPECT_FALSE(lorvex::simulatedPortProfile(other.path, folder));
  EXPECT_EQ(lorvex::simulatedPorts(folder).size(), 1u);  // the server's own

  // A folder someone else made where ours would be.
  const fs::path theirs = dir.path() / "theirs";
  fs::create_directory(theirs);
  // Mode 0700 leaves the owner as the one thing wrong with this folder.
  fs::permissions(theirs, fs::perms::owner_all);
  plant(theirs, ::getpid(), port);
  ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
  EXPECT_FALSE(lorvex::simulatedPortProfile(port, theirs.string()));
  const auto refused = serve("laser", theirs.string());
  EXPECT_NE(refused->publishProblem().find("another user"), std::string::npos) << refused->publishProblem();
}

// ------------------------------------------------------------- the executables

class SimulatorProcess : public SimulatedPorts {
 protected:
  // The port is held by a separate process here, so finding it no longer depends on this process
  // being the holder. Passing the fixture's folder lets the lookups below see the link.
  std::unique_ptr<sim::SimProcess> start(const std::string& profile) {
    return std::make_unique<sim::SimProcess>(LORVEX_SIM_EXE,
                                             std::vector<std::string>{"--profile", profile, "--publish-dir", folder});
  }
};

TEST_F(SimulatorProcess, IsListedAndMarkedWhileItRuns) {
  const auto sim = start("icr40");
  const std::string port = sim->port();
  EXPECT_EQ(lorvex::simulatedPortProfile(port, folder), "icr40");
  EXPECT_EQ(lorvex::shownPortName(port, folder), port + " (simulated icr40)");

  // The variable points the tool at the test's folder, and the quotes keep a path with spaces
  // together in the command line.
  const auto ctl =
      lorvex::testing::runCommand(std::string("LORVEX_SIM_DIR='") + folder + "' " + LORVEX_CTL_EXE + " ports");
  EXPECT_EQ(ctl.exitCode, 0) << ctl.output;
  // The match includes the tab and the newline, so the entry must end right after the description.
  EXPECT_NE(ctl.output.find(port + "\tlorvex-sim icr40 (simulated)\n"), std::string::npos) << ctl.output;
  const auto connected = lorvex::testing::runCommand(std::string("LORVEX_SIM_DIR='") + folder + "' " + LORVEX_CTL_EXE +
                                                     " --port " + port + " connect");
  EXPECT_EQ(connected.exitCode, 0) << connected.output;
  EXPECT_NE(connected.output.find(" device on " + port + " (simulated icr40) at "), std::string::npos)
      << connected.output;

  sim->stop();
  EXPECT_TRUE(isEmptyFolder(folder));
  EXPECT_FALSE(lorvex::simulatedPortProfile(port, folder));
}

TEST_F(SimulatorProcess, RemovesItsLinkWhenTold) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const auto sim = start("laser");
    // Proves the link was there, so that an empty folder afterwards means it was removed.
    ASSERT_FALSE(isEmptyFolder(folder)) << strsignal(sig);
    ASSERT_EQ(::kill(sim->pid(), sig), 0);
    // The simulator removes the link in its own process after the signal, so the check has to
    // poll.
    EXPECT_TRUE(waitUntil([&] { return isEmptyFolder(folder); })) << strsignal(sig);
  }
}

TEST_F(SimulatorProcess, AKilledSimulatorIsNotListedAndItsLinkIsClearedByTheNext) {
  auto killed = start("laser");
  const std::string port = killed->port();
  // SIGKILL cannot be caught, so the simulator gets no chance to remove its link, unlike with the
  // signals above.
  ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
  killed->stop();
  ASSERT_FALSE(isEmptyFolder(folder));  // nothing ran to remove it
  EXPECT_TRUE(lorvex::simulatedPorts(folder).empty());
  EXPECT_FALSE(lorvex::simulatedPortProfile(port, folder));

  const auto next = start("itla");
  const auto listed = lorvex::simulatedPorts(folder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].device, next->port());
  // Counts raw directory entries, since simulatedPorts() passes over a stale link and could not
  // show that it was deleted.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
