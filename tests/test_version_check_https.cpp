// The version checks with the real HTTPS client against a local update server
// (tests/https/update_server.py) whose certificate a throw-away CA signs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RunCommand.h"
#include "TempDir.h"
#include "https/Pages.h"
#include "https/UpdateServer.h"
#include "state/Configuration.h"
#include "state/HttpsFetcher.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"

using namespace lorvex;
using namespace lorvex::testing;
using namespace std::chrono_literals;

namespace {

// Counts what the checks ask for, so a test can tell that nothing was fetched.
struct CountingFetcher : PageFetcher {
  // Holds a reference, not a copy, so the wrapped fetcher has to outlive this object.
  explicit CountingFetcher(PageFetcher& inner) : inner(inner) {}
  std::optional<std::string> get(const std::string& path) override {
    // Noted before the call is passed on, so a fetch that fails is counted as well.
    asked.push_back(path);
    return inner.get(path);
  }
  PageFetcher& inner;
  std::vector<std::string> asked;
};

// The certificates are made once and shared by all tests of the fixture, while pages_ is new for
// each test, because GoogleTest builds a fresh fixture object every time. A test starts a server
// on pages_, writes pages into it and runs the checks through a client that accepts the CA of
// trusted_.
class OverHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = std::make_unique<TempDir>();
    trusted_ = makeCertificates(certs_->path() / "trusted");
    // A second, unrelated CA whose server certificate is issued for a host name that the local
    // server does not have.
    other_ = makeCertificates(certs_->path() / "other", "other.invalid");
  }
  static void TearDownTestSuite() { certs_.reset(); }

  // Tests call this while the server is already running and change a page between requests, so
  // they rely on the server reading the file anew for every request.
  void page(const std::string& name, const std::string& text) { writeFile(pages_.path() / name, text); }
  // remove() merely returns false for a file that does not exist, so a page may be dropped before
  // it was ever written.
  void drop(const std::string& name) { std::filesystem::remove(pages_.path() / name); }
  std::unique_ptr<UpdateServer> serve(const Certificates& certs, bool hang = false) {
    return std::make_unique<UpdateServer>(pages_.path(), certs, hang);
  }
  // Accepts the CA of trusted_ whatever certificate the server presents; a test that needs another
  // CA builds its HttpsFetcher itself.
  HttpsFetcher client(const UpdateServer& server, std::chrono::milliseconds timeout = 10s) {
    return HttpsFetcher(server.address(), trusted_.ca.string(), timeout);
  }

  static std::unique_ptr<TempDir> certs_;
  static Certificates trusted_, other_;
  TempDir pages_;
};
// Static members that are only declared in the class need these definitions outside it, or the
// program does not link.
std::unique_ptr<TempDir> OverHttps::certs_;
Certificates OverHttps::trusted_, OverHttps::other_;

struct Store {
  Parameters p;
  Store() { p.Add_Parameter(keys::VERSION, kConsoleVersion); }
  // Gives an empty Value for a key that was not written, which is how the tests below tell
  // "absent" from an empty text.
  Value operator[](const char* key) const { return p.Get_Parameter(key); }
};

// A page that never arrived and a page without its markers end in the same stored values. What
// went wrong on the way to the server is told by the fetcher's lastError() and not by the store.
void expectCouldNotCheck(const Store& s, const std::string& what) {
  EXPECT_EQ(s[keys::GUIchecked], Value(false)) << what;
  EXPECT_EQ(s[keys::GUIVersionCurrent], Value(true)) << what;
  EXPECT_EQ(s[keys::GUICurrent], Value("2026.09.02")) << what;
  EXPECT_EQ(s[keys::GUIChanges], Value("")) << what;
  EXPECT_EQ(s[keys::Message], Value("Cannotcommunicatewithinternet")) << what;
}

void expectFirmwareFailure(const Store& s, const std::string& what) {
  EXPECT_EQ(s[keys::FWchecked], Value(false)) << what;
  EXPECT_EQ(s[keys::FWVersionCurrent], Value(true)) << what;
  EXPECT_EQ(s[keys::FWLatest], Value("0")) << what;
  EXPECT_EQ(s[keys::FWChanges], Value("Unknown")) << what;
  EXPECT_EQ(s[keys::Message], Value("Errorwhileconnectingtointernet")) << what;
}

// A loopback port with nothing listening on it.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind() lets the system choose a free one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  // Reads back the port the system chose; len goes in as the size of the buffer and comes out as
  // the size of the address.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // listen() was not called and the socket is gone, so a connection to this port is refused
  // straight away instead of waiting.
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST_F(OverHttps, ConsoleVersionCurrentOlderNewerWithNotes) {
  auto server = serve(trusted_);
  auto fetcher = client(*server);
  struct Case {
    const char* page;
    bool current;
  } cases[] = {{"2026.09.02", true}, {"2025.12.01", true}, {"2026.10.01", false}, {"2027.01.05", false}};
  for (const auto& c : cases) {
    // One server and one client serve all the cases; only the page behind the address changes.
    page("GUI_VERSION_STATUS", consolePage(c.page, kConsoleEntries));
    Store s;
    VersionCheck(s.p, fetcher).upgradecheck();
    // Checked along with the stored values, because a successful fetch must leave no error text
    // behind.
    EXPECT_EQ(fetcher.lastError(), "") << c.page;
    EXPECT_EQ(s[keys::GUIchecked], Value(true)) << c.page;
    EXPECT_EQ(s[keys::GUICurrent], Value("2026.09.02")) << c.page;
    EXPECT_EQ(s[keys::GUIVersionCurrent], Value(c.current)) << c.page;
    if (c.current) continue;
    EXPECT_EQ(s[keys::GUILatest], Value(*VersionCheck::splitversion(c.page))) << c.page;
    EXPECT_EQ(s[keys::GUIChanges], Value(kConsoleNotes)) << c.page;
  }
}

TEST_F(OverHttps, FirmwareStampsEqualNewerOlderAndTheGenericLaser) {
  auto server = serve(trusted_);
  auto https = client(*server);
  page("FW_VERSION_STATUS", standardFirmwarePage());
  struct Case {
    const char* type;
    long long laser;
    bool current;
    // An empty Value matches a key that is missing from the store. Value("") is something else:
    // for the laser at 10400 the notes are written, but there are none.
    Value latest, changes;  // no value: not written
  } cases[] = {
      {"LXTR700", 10363, true, {}, {}},
      {"LXTR700", 10400, false, Value(10363), Value("")},
      {"LXTR700", 10300, false, Value(10363), Value("-Sweepfaster\n-Hushfix\n")},
      {"ITLA", 10449, false, Value(10500), Value("-Gridfix\n")},
      {"Generic", 1, true, {}, {}},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.type) + " " + std::to_string(c.laser);
    Store s;
    s.p.Add_Parameter(keys::DeviceType, c.type);
    s.p.Add_Parameter(keys::FWTimeStamp, c.laser);
    // Wraps the one real client for each case, so the count starts at zero. "Generic" must ask for
    // nothing, and each other laser for exactly one page.
    CountingFetcher counting(https);
    VersionCheck(s.p, counting).VerifyFirmwareVersion();
    EXPECT_EQ(counting.asked.size(), std::string(c.type) == "Generic" ? 0u : 1u) << what;
    EXPECT_EQ(s[keys::FWchecked], Value(true)) << what;
    EXPECT_EQ(s[keys::FWVersionCurrent], Value(c.current)) << what;
    EXPECT_EQ(s[keys::FWLatest], c.latest) << what;
    EXPECT_EQ(s[keys::FWChanges], c.changes) << what;
  }
}

TEST_F(OverHttps, PagesWithoutTheMarkersAndMissingPages) {
  auto server = serve(trusted_);
  auto https = client(*server);
  auto sections = standardSections();
  sections.pop_back();
  page("FW_VERSION_STATUS", firmwarePage(sections));  // no "[LXRB076]"
  {
    Store s;
    s.p.Add_Parameter(keys::DeviceType, "LXTR700");
    s.p.Add_Parameter(keys::FWTimeStamp, 10300);
    VersionCheck(s.p, https).VerifyFirmwareVersion();
    expectFirmwareFailure(s, "no [LXRB076]");
  }
  // 404 pages: an HTML body comes back, but not the page asked for: a failed fetch.
  drop("FW_VERSION_STATUS");
  // One store goes through all three checks here. The console and the firmware failure both write
  // Message, so the console's values have to be compared before VerifyFirmwareVersion() replaces
  // the text.
  Store s;
  s.p.Add_Parameter(keys::DeviceType, "LXTR700");
  VersionCheck check(s.p, https);
  check.upgradecheck();
  EXPECT_EQ(https.lastError(), server->address() + "/GUI_VERSION_STATUS: the server answered with HTTP status 404");
  expectCouldNotCheck(s, "404");
  check.VerifyFirmwareVersion();
  expectFirmwareFailure(s, "404");
  // A value put in beforehand, so that a failed LXAM1xx check can be seen to leave the known
  // version alone.
  s.p.Add_Parameter(keys::FWVERSIONACTUAL, 3);
  EXPECT_FALSE(check.LXAM1xxFWCheck());
  EXPECT_EQ(check.LXAM1xxCodeLength(), 0u);
  EXPECT_EQ(s[keys::FWVERSIONACTUAL], Value(3));
}

TEST_F(OverHttps, LXAM1xxFirmwareLines) {
  auto server = serve(trusted_);
  auto https = client(*server);
  page("_LXAM1xxFirmware", lxam1xxPage("215", {":SYSTEM:A 1;", ":SYSTEM:B 2;"}));
  Store s;
  VersionCheck check(s.p, https);
  ASSERT_TRUE(check.LXAM1xxFWCheck()) << https.lastError();
  EXPECT_EQ(s[keys::FWVERSIONACTUAL], Value(215));
  ASSERT_EQ(check.LXAM1xxCodeLength(), 3u);
  EXPECT_EQ(check.LXAM1xxCode(1), ":SYSTEM:B 2;");
  EXPECT_EQ(check.LXAM1xxCode(2), ":;");
}

// Verification is the point: a server we cannot trust is a server we did not reach.
TEST_F(OverHttps, UntrustedCertificateIsAFailedFetch) {
  page("GUI_VERSION_STATUS", consolePage("2026.10.01", kConsoleEntries));
  page("FW_VERSION_STATUS", standardFirmwarePage());
  page("_LXAM1xxFirmware", lxam1xxPage("215", {":SYSTEM:A 1;"}));
  // served is what the server presents, trust the CA file the client accepts; an empty trust means
  // the system's own store. In the third case the CA matches, and it is the host name in the
  // certificate that must cause the refusal.
  struct Case {
    const char* what;
    const Certificates& served;
    std::string trust;
  } cases[] = {
      {"signed by a CA we do not trust", trusted_, other_.ca.string()},
      {"a test CA is not in the system's store", trusted_, ""},
      {"issued for another host", other_, other_.ca.string()},
  };
  for (const auto& c : cases) {
    auto server = serve(c.served);
    HttpsFetcher https(server->address(), c.trust, 10s);
    Store s;
    s.p.Add_Parameter(keys::DeviceType, "LXTR700");
    s.p.Add_Parameter(keys::FWTimeStamp, 10300);
    VersionCheck check(s.p, https);
    check.upgradecheck();
    expectCouldNotCheck(s, c.what);
    // Shows that the connection broke off in the TLS layer. A refused port or a missing page would
    // store the same failure values and could otherwise pass for a rejected certificate.
    EXPECT_NE(https.lastError().find("SSL"), std::string::npos) << c.what << ": " << https.lastError();
    check.VerifyFirmwareVersion();
    expectFirmwareFailure(s, c.what);
    EXPECT_FALSE(check.LXAM1xxFWCheck()) << c.what;
    EXPECT_FALSE(s[keys::FWVERSIONACTUAL].has_value()) << c.what;
  }
}

TEST_F(OverHttps, ServerThatNeverAnswersEndsAtTheTimeOut) {
  auto server = serve(trusted_, /*hang=*/true);
  auto https = client(*server, 1s);
  Store s;
  const auto start = std::chrono::steady_clock::now();
  VersionCheck(s.p, https).upgradecheck();
  const auto took = std::chrono::steady_clock::now() - start;
  expectCouldNotCheck(s, "silent server");
  // Without its first letter the text matches both "Timed out" and "timed out".
  EXPECT_NE(https.lastError().find("imed out"), std::string::npos) << https.lastError();
  EXPECT_LT(took, 60s);  // a hang, not a slow machine
}

// The time-out of 300 s lies far above the 60 s allowed at the end, so a check that waited for it
// could not pass.
TEST_F(OverHttps, NoServerAtAllEndsAtOnce) {
  // Refused at once: the check must not sit out its (long) time-out.
  HttpsFetcher https("https://127.0.0.1:" + std::to_string(closedPort()), trusted_.ca.string(), 300s);
  Store s;
  const auto start = std::chrono::steady_clock::now();
  VersionCheck(s.p, https).upgradecheck();
  const auto took = std::chrono::steady_clock::now() - start;
  expectCouldNotCheck(s, "nothing listening");
  EXPECT_NE(https.lastError(), "");
  EXPECT_LT(took, 60s);
}

// A file NAME.redirect sends a request for NAME to the address inside it. For three hops the files
// lead from GUI_VERSION_STATUS to b1, b2 and b3, and b3 is the real page. Three redirects are
// followed and a fourth is not, which also ends the loop that points to itself.
TEST_F(OverHttps, RedirectsAreFollowedAFewTimesAndOnlyToHttps) {
  auto server = serve(trusted_);
  auto https = client(*server);
  struct Case {
    const char* what;
    std::vector<std::string> hops;  // where GUI_VERSION_STATUS, then each hop, sends the client
    bool reached;
  } cases[] = {
      {"one hop", {"/a1"}, true},
      {"three hops", {"/b1", "/b2", "/b3"}, true},
      {"four hops", {"/c1", "/c2", "/c3", "/c4"}, false},
      {"a loop", {"/GUI_VERSION_STATUS"}, false},
      {"to plain HTTP", {"http://127.0.0.1:" + std::to_string(server->port()) + "/d1"}, false},
  };
  for (const auto& c : cases) {
    std::string from = "GUI_VERSION_STATUS";
    drop(from);
    for (const auto& hop : c.hops) {
      page(from + ".redirect", hop);
      // The name after the last slash becomes the next file to write, for a bare path such as
      // "/b1" as well as for a full address ending in "/d1".
      from = hop.substr(hop.rfind('/') + 1);
    }
    // In the loop case the last hop is the starting page itself, so no page is written and there
    // is nothing but the redirect.
    if (from != "GUI_VERSION_STATUS") page(from, consolePage("2026.10.01", kConsoleEntries));
    Store s;
    VersionCheck(s.p, https).upgradecheck();
    EXPECT_EQ(s[keys::GUIchecked], Value(c.reached)) << c.what << ": " << https.lastError();
    if (c.reached) {
      EXPECT_EQ(s[keys::GUILatest], Value(IntList{2026, 10, 1})) << c.what;
    }
    // The hop names differ from case to case, so only the redirect they all start from has to go.
    drop("GUI_VERSION_STATUS.redirect");
  }
}

// A page past the bound is not read into memory whole, whether or not the server
// announces its length; up to the bound it is the page.
TEST_F(OverHttps, BodyPastTheBoundIsAFailedFetch) {
  auto server = serve(trusted_);
  auto https = client(*server);
  // The version and notes stand at the front and the rest is filled with blanks, so the page stays
  // readable at any size and only the size decides the outcome.
  const std::string head = consolePage("2026.10.01", kConsoleEntries);
  constexpr std::size_t bound = HttpsFetcher::kMaxBody;
  struct Case {
    const char* what;
    const char* file;  // what serves GUI_VERSION_STATUS
    std::size_t size;
    bool fetched;
  } cases[] = {
      {"announced, at the bound", "GUI_VERSION_STATUS", bound, true},
      {"announced, one byte past it", "GUI_VERSION_STATUS", bound + 1, false},
      {"not announced, at the bound", "GUI_VERSION_STATUS.unsized", bound, true},
      {"not announced, one byte past it", "GUI_VERSION_STATUS.unsized", bound + 1, false},
      {"not announced, far past it", "GUI_VERSION_STATUS.unsized", 8 * bound, false},
  };
  for (const auto& c : cases) {
    page(c.file, head + std::string(c.size - head.size(), ' '));
    // Fetched once directly, to compare the exact size, and then again through the check, to see
    // what the store makes of it.
    const auto body = https.get(VersionCheck::kConsolePage);
    Store s;
    VersionCheck(s.p, https).upgradecheck();
    if (c.fetched) {
      ASSERT_TRUE(body) << c.what << ": " << https.lastError();
      EXPECT_EQ(body->size(), c.size) << c.what;
      EXPECT_EQ(s[keys::GUIchecked], Value(true)) << c.what;
      EXPECT_EQ(s[keys::GUILatest], Value(IntList{2026, 10, 1})) << c.what;
    } else {
      EXPECT_FALSE(body) << c.what;
      expectCouldNotCheck(s, c.what);
      EXPECT_NE(https.lastError().find("page larger than 512 KiB"), std::string::npos)
          << c.what << ": " << https.lastError();
    }
    // Otherwise the plain file would still be there when the cases that serve the ".unsized" one
    // begin.
    drop(c.file);
  }
}

TEST_F(OverHttps, EnvironmentOverridesTheSettings) {
  auto server = serve(trusted_);
  page("GUI_VERSION_STATUS", consolePage("2026.10.01", kConsoleEntries));
  // Both settings in this file lead to a failure: nothing listens on the port, and the CA did not
  // sign the server's certificate. The check can succeed only if both environment variables win.
  TempDir dir;
  writeFile(dir.path() / "Configuration.txt", "UPDATESERVER=https://127.0.0.1:" + std::to_string(closedPort()) +
                                                  "\nCABUNDLE=" + other_.ca.string() + "\n");
  Parameters scratch;
  Configuration config(scratch, dir.path() / "Configuration.txt", nullptr);
  config.load_config();
  setenv("LORVEX_UPDATE_SERVER", server->address().c_str(), 1);
  setenv("LORVEX_CA_BUNDLE", trusted_.ca.c_str(), 1);
  const auto settings = updateServerSettings(config);
  // The variables are needed only while updateServerSettings() runs; left in place they would
  // reach the tests that follow.
  unsetenv("LORVEX_UPDATE_SERVER");
  unsetenv("LORVEX_CA_BUNDLE");
  // Through the factory the console and lorvexctl use, which picks this platform's client.
  const auto https = makeUpdateServerClient(settings);
  Store s;
  VersionCheck(s.p, *https).upgradecheck();
  EXPECT_EQ(s[keys::GUIchecked], Value(true)) << https->lastError();
  EXPECT_EQ(s[keys::GUIVersionCurrent], Value(false));
}

// An OpenSSL configured to allow TLS 1.0 and 1.1 (as old installations are) does not
// make the console use them: the minimum is the console's own. lorvexctl runs the
// check in a process of its own, which reads that configuration at its start.
TEST_F(OverHttps, TlsOlderThan1_2IsRefusedWhateverTheSystemAllows) {
  page("GUI_VERSION_STATUS", consolePage("2026.10.01", kConsoleEntries));
  // Built directly, because serve() has no argument for the TLS version that the server is held
  // to.
  UpdateServer outdated(pages_.path(), trusted_, false, "1.1");
  auto current = serve(trusted_);
  TempDir work;
  const auto lowered = work.path() / "openssl.cnf";
  // Lowers both barriers in OpenSSL: the minimum version and the security level, since OpenSSL 3
  // refuses TLS 1.1 at level 1 and above. With these out of the way, a refusal has to come from
  // the program's own minimum.
  writeFile(lowered,
            "openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n[ssl_sect]\n"
            "system_default = system_default_sect\n[system_default_sect]\nMinProtocol = TLSv1\n"
            "CipherString = DEFAULT@SECLEVEL=0\n");
  // The variables stand in front of the command, so they hold for that one process and leave the
  // environment of the tests untouched.
  const auto versions = [&](const UpdateServer& server) {
    return runCommand("cd " + work.path().string() + " && OPENSSL_CONF=" + lowered.string() +
                      " LORVEX_UPDATE_SERVER=" + server.address() + " LORVEX_CA_BUNDLE=" + trusted_.ca.string() + " " +
                      LORVEX_CTL_EXE + " versions");
  };
  const auto refused = versions(outdated);
  // lorvexctl ends with 3 when the check could not be made and with 0 when it could, so scripts
  // can tell without reading the output.
  EXPECT_EQ(refused.exitCode, 3) << refused.output;
  EXPECT_TRUE(contains(refused.output, "GUIchecked = False")) << refused.output;
  EXPECT_TRUE(contains(refused.output, "reason: " + outdated.address())) << refused.output;
  // The same configuration against a server of today: checked.
  const auto checked = versions(*current);
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  EXPECT_TRUE(contains(checked.output, "GUIchecked = True")) << checked.output;
}
