// The remote control over the console's own core, connected to a simulated laser on a
// pseudo-terminal: where it listens and when it refuses to, the settings that refuse
// raw writes and :OUTPut ON, the console lines of remote writes, the rendezvous that
// lorvexctl finds it by (a private folder only, a stale file ignored), and the status
// the window's box shows.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "EnvSetting.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "ScpiTestClient.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "remote/ConsoleClient.h"
#include "remote/ListenAddress.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteSettings.h"
#include "remote/Rendezvous.h"
#include "session/CoreContext.h"
#include "state/ParameterKeys.h"

using namespace lorvex;
using namespace lorvex::testing;
namespace remote = lorvex::remote;

namespace {

// The parsed result is dereferenced unchecked, so pass an address that parses; the callers hand in
// the one status() reports after a successful start.
std::uint16_t portOf(const std::string& address) { return remote::parseListenAddress(address)->port; }

// Member order matters: the environment settings, the laser and the core exist before control is
// built and outlive it, because members are destroyed in reverse.
struct Remote : ::testing::Test {
  Remote() : folder(dir.path() / "rendezvous"), env(remote::rendezvous::kFolderVariable, folder.string()) {}

  // The laser must be started before its port path is used to connect. A failed ASSERT here skips
  // the test body, but TearDown still runs.
  void SetUp() override {
    server.start();
    ASSERT_TRUE(core.router.ITLAConnect(server.portPath()));
    core.parameters.Add_Parameter(keys::Connected, true);
  }
  void TearDown() override {
    // Remote clients are cut off before the link to the laser goes. Some tests have already
    // stopped it, which makes this a second stop.
    control.stop();
    core.router.ITLADisconnect();
  }

  std::vector<std::string> console() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // Takes the mutex through console(), so it must not be called with the mutex held: std::mutex is
  // not recursive. Part of a line is enough to match.
  bool said(const std::string& text) {
    for (const auto& l : console())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TempDir dir;
  std::filesystem::path folder;
  EnvSetting env;
  // An unset variable keeps a token in the shell that runs the tests from turning the expected
  // refusal into a success.
  EnvSetting noToken{remote::settings::kTokenVariable, std::nullopt};
  sim::PtyServer server{std::make_unique<sim::LaserModel>(sim::LaserConfig{})};
  session::CoreContext core{dir.path()};
  std::mutex mutex;
  std::vector<std::string> lines;
  int changes = 0;
  // Declared last because its callbacks capture this and use mutex, lines and changes; it is also
  // destroyed first, while they still exist.
  remote::RemoteControl control{core,
                                {.console =
                                     [this](const std::string& l) {
                                       std::lock_guard lock(mutex);
                                       lines.push_back(l);
                                     },
                                 .statusChanged =
                                     [this] {
                                       std::lock_guard lock(mutex);
                                       ++changes;
                                     }}};
};

}  // namespace

TEST_F(Remote, ListensOnLoopbackAndRefusesAnotherAddressWithoutAToken) {
  const auto refused = control.start("0.0.0.0:0");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find("needs an access token, and none is set"), std::string::npos) << refused.message;
  EXPECT_FALSE(control.status().running);
  EXPECT_EQ(control.status().message, refused.message);

  // A bare port means loopback, which needs no token, and port 0 lets the system choose a free
  // one. The earlier refusal does not block this start.
  const auto started = control.start("0");
  ASSERT_TRUE(started.ok) << started.message;
  const auto status = control.status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.address.rfind("127.0.0.1:", 0), 0u) << status.address;
  EXPECT_EQ(started.message, "remote control on " + status.address);
}

TEST_F(Remote, ATokenFromTheStoreOpensAnotherAddressAndIsNeverSaid) {
  core.parameters.Add_Parameter(remote::settings::REMOTETOKEN, "s3cret-token");
  const auto started = control.start("0.0.0.0:0");
  ASSERT_TRUE(started.ok) << started.message;
  ScpiTestClient client(portOf(control.status().address));
  ASSERT_TRUE(client.connected());
  // Sending the password gives no reply of its own, so the one answer read is that of the state
  // query.
  EXPECT_EQ(client.ask(":SYST:PASS \"s3cret-token\";:SYST:PASS:STAT?"), "1");
  control.stop();
  for (const auto& l : console()) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
}

TEST_F(Remote, SettingsRefuseRawWritesAndTheOutputOn) {
  core.parameters.Add_Parameter(remote::settings::REMOTERAWWRITE, "FALSE");
  core.parameters.Add_Parameter(remote::settings::REMOTEOUTPUTON, "off");
  ASSERT_TRUE(control.start("127.0.0.1:0").ok);
  ScpiTestClient client(portOf(control.status().address));
  ASSERT_TRUE(client.connected());
  // A refused write sends nothing back; its error is queued, and the query on the same line
  // fetches it.
  EXPECT_EQ(client.ask(":ITLA:REG 0x32,8;:SYST:ERR?"), "-203,\"Command protected;refused by the setting raw-write\"");
  EXPECT_EQ(client.ask(":OUTP ON;:SYST:ERR?"), "-203,\"Command protected;refused by the setting output-on\"");
  // Reads and the output off stay open.
  EXPECT_EQ(client.ask(":OUTP OFF;:OUTP?"), "0");
  // The value comes first in the reply, so its 0 also shows that the refused write of 8 did not
  // reach the register.
  EXPECT_EQ(client.ask(":ITLA:REG? 0x32"), "0,0");
  // Every write goes to the console with the client's address, refused ones too.
  const std::string from = "remote write from 127.0.0.1:" + std::to_string(client.localPort()) + ": ";
  // The console line may come after the client's reply, hence the wait. The output off was the
  // last of the three writes, so once its line is there the two earlier ones are checked without
  // waiting.
  ASSERT_TRUE(waitUntil([&] { return said(from + ":OUTP OFF -> done"); }));
  // The register sent as 0x32 is logged in decimal: 3 * 16 + 2 = 50.
  EXPECT_TRUE(said(from + ":ITLA:REG 50,8 -> -203,")) << ::testing::PrintToString(console());
  EXPECT_TRUE(said(from + ":OUTP ON -> -203,"));
}

TEST_F(Remote, TheWindowsLocalTakesTheLockAndTheStatusFollows) {
  ASSERT_TRUE(control.start("127.0.0.1:0").ok);
  ScpiTestClient a(portOf(control.status().address));
  ASSERT_TRUE(a.connected());
  EXPECT_EQ(a.ask(":SYST:LOCK:REQ?"), "1");
  ASSERT_TRUE(waitUntil([&] { return control.status().clients == 1; }));
  const auto held = control.status().holder;
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->name, "127.0.0.1:" + std::to_string(a.localPort()));
  // Local takes the lock without the client giving it up; the client's next write then fails, and
  // the error names the holder.
  control.takeLocal();
  EXPECT_EQ(control.status().holder->id, remote::WriteLock::kLocal);
  EXPECT_EQ(a.ask(":ITLA:REG 0x30,1;:SYST:ERR?"), "-200,\"Execution error;the write lock is held by local\"");
  control.releaseLocal();
  EXPECT_FALSE(control.status().holder.has_value());
  // With no holder a write needs no lock: the client has not asked for it again since losing it.
  EXPECT_EQ(a.ask(":ITLA:REG 0x30,1;:SYST:ERR?"), "0,\"No error\"");
  a.close();
  ASSERT_TRUE(waitUntil([&] { return control.status().clients == 0; }));
  std::lock_guard lock(mutex);
  // A lower bound, one below the six events listed, so a last notification still on its way when
  // the client count reaches 0 does not fail the test.
  EXPECT_GE(changes, 5);  // started, came, locked, local, released, left
}

TEST_F(Remote, TheRendezvousLeadsToTheConsoleWhileItHoldsThePort) {
  ASSERT_TRUE(control.start("127.0.0.1:0").ok);
  // Not connected yet: no port to find it by.
  EXPECT_FALSE(remote::rendezvous::find(server.portPath()).has_value());
  control.connectedTo(server.portPath());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same device behind another name (a link to it) is the same port.
  const auto alias = dir.path() / "laser";
  std::filesystem::create_symlink(server.portPath(), alias);
  auto client = remote::ConsoleClient::forPort(alias.string(), "");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->address(), control.status().address);
  // Two queries on one line give two replies: ask() returns the first and next() reads the second.
  EXPECT_EQ(client->ask(":ITLA:REG? 0x42;:SYST:ERR?"), "1350,0");
  EXPECT_EQ(client->next(), "0,\"No error\"");

  // An empty port withdraws the entry although the server still listens; naming the port again
  // gives stop() an entry to remove.
  control.connectedTo("");
  EXPECT_EQ(remote::ConsoleClient::forPort(server.portPath(), ""), nullptr);
  control.connectedTo(server.portPath());
  control.stop();
  // A clean stop takes the file away.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(Rendezvous, EntriesReadBackAndOnlyTheirFieldsMakeOne) {
  const auto e = remote::rendezvous::parseEntry(remote::rendezvous::formatEntry({"/dev/ttyX", "127.0.0.1:5025", 7}));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->port, "/dev/ttyX");
  EXPECT_EQ(e->address, "127.0.0.1:5025");
  EXPECT_EQ(e->pid, 7);
  // In turn: no pid, no address, an empty port with a pid that is not a number, and an empty
  // address.
  for (const char* bad : {"port=/dev/x\naddress=127.0.0.1:1\n", "port=/dev/x\npid=12\n", "port=\naddress=a:1\npid=x1\n",
                          "port=/dev/x\naddress=\npid=3\n"})
    EXPECT_FALSE(remote::rendezvous::parseEntry(bad).has_value()) << bad;
}

// Whoever could write into the folder could send a script's writes to another server:
// only our own private folder counts, and only an entry whose process lives.
TEST(Rendezvous, OnlyALiveEntryInAPrivateFolderCounts) {
  struct Case {
    const char* what;
    std::filesystem::perms mode;
    bool link;  // the folder is a symbolic link to one
    long pid;   // 0: the test's parent, which lives
    bool found;
  };
  const Case cases[] = {
      {"private", std::filesystem::perms::owner_all, false, 0, true},
      {"open to others",
       std::filesystem::perms::owner_all | std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
       false, 0, false},
      {"a link", std::filesystem::perms::owner_all, true, 0, false},
      {"a process that has gone", std::filesystem::perms::owner_all, false, 0x3ffffffe, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The entry is written into the real directory, while the variable names the link when there
    // is one, so the link case differs just in how the folder is reached.
    const auto real = dir.path() / "real", named = c.link ? dir.path() / "named" : real;
    std::filesystem::create_directory(real);
    std::filesystem::permissions(real, c.mode);
    if (c.link) std::filesystem::create_directory_symlink(real, named);
    const EnvSetting env(remote::rendezvous::kFolderVariable, named.string());
    const long pid = c.pid ? c.pid : static_cast<long>(::getppid());
    // The temporary stream closes at the end of the statement, so the entry is written out before
    // find() looks for it.
    std::ofstream(real / ("console-" + std::to_string(pid)))
        << remote::rendezvous::formatEntry({"/dev/ttyLIVE", "127.0.0.1:5025", pid});
    EXPECT_EQ(remote::rendezvous::find("/dev/ttyLIVE").has_value(), c.found) << c.what;
    EXPECT_FALSE(remote::rendezvous::find("/dev/ttyOTHER").has_value()) << c.what;
  }
}
