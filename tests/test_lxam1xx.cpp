// LXAM1xx identification: the reply parts, the firmware file check, the queries
// against a scripted text device, and one identification over the real text
// transport to the simulated device.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LinkStack.h"
#include "PtyServer.h"
#include "ScpiDevice.h"
#include "ScriptedLink.h"
#include "TempDir.h"
#include "https/Pages.h"
#include "state/LXAM1xx.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/VersionCheck.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

// A text device as a table of replies; a command it does not know fails its transaction.
const std::map<std::string, std::optional<std::string>> kReplies = {
    {":SYSTEM:CONFIG:SERIAL ?;", "SERIAL AB 12;"},          {":SYSTEM:CONFIG:MODEL ?;", "MODEL LXAM100;"},
    {":SYSTEM:POWER:MIN;", "POWER:MIN -10.00 dBm;"},        {":SYSTEM:POWER:MAX;", "POWER:MAX 10.00 dBm;"},
    {":SYSTEM:WAVELENGTH:MIN;", "WAVELENGTH:MIN 1527 nm;"}, {":SYSTEM:WAVELENGTH:MAX;", "WAVELENGTH:MAX 1567 nm;"},
    {":SYSTEM:WAVELENGTH ?;", "WAVELENGTH 1550.5 nm;"},     {":SYSTEM:CONFIG:FWVERSION ?;", "FWVERSION 210;"},
};

// The order is part of the check: the tests compare this list with the commands the link recorded.
// The index matters too, since entry i asks for the value stored under kKeys[i], and entries 0 and
// 1 are the two text queries that the stop test treats apart.
const std::vector<std::string> kCommands = {
    ":SYSTEM:CONFIG:SERIAL ?;", ":SYSTEM:CONFIG:MODEL ?;", ":SYSTEM:POWER:MIN;",    ":SYSTEM:POWER:MAX;",
    ":SYSTEM:WAVELENGTH:MIN;",  ":SYSTEM:WAVELENGTH:MAX;", ":SYSTEM:WAVELENGTH ?;", ":SYSTEM:CONFIG:FWVERSION ?;",
};
// Runs parallel to kCommands: the reply to command i ends up under key i. A query added to or
// moved in one list needs the same change in the other, or the stop test looks for values under
// the wrong keys.
const char* kKeys[] = {keys::Serialnumber,  keys::Partnumber,    keys::PowerMIN,         keys::PowerMAX,
                       keys::WavelengthMIN, keys::WavelengthMAX, keys::WavelengthActual, keys::FWVERSION};

// Builds one identification over scripted parts. Members are constructed in the order they are
// declared, so folder, p, link and versions must stay above id, which is built from them, and p
// and fetcher above versions.
struct Identification {
  Identification() { link.texts = kReplies; }

  TempDir folder;
  Parameters p;
  ScriptedLink link{ScriptedLink::Unknown::NoReply};  // a text device has no registers
  MemoryFetcher fetcher;
  VersionCheck versions{p, fetcher};
  LXAM1xxIdentification id{link, p, versions, folder.path()};
  // The temporary stream closes at the end of the statement, so the file is on disk before an
  // identification looks at the folder.
  void file(const std::string& name) { std::ofstream(folder.path() / name) << "x"; }
};

}  // namespace

TEST(LXAM1xx, ReplyParts) {
  // The text is what follows the first blank, less the last character. The number is the part of
  // that text before its next blank, if it reads as a finite decimal number: "WAVELENGTH 1550 nm;"
  // gives "1550 nm" and from it 1550. Without that second blank there is no number, as in
  // "FWVERSION 210;".
  struct Case {
    const char* reply;
    std::optional<std::string> text;
    std::optional<double> number;
  } cases[] = {
      {"POWER:MIN -10.00 dBm;", "-10.00 dBm", -10.0},
      {"WAVELENGTH 1550 nm;", "1550 nm", 1550.0},
      {"POWER -3.25 dBm;junk", "-3.25 dBm;jun", -3.25},  // only the last character goes
      {"POWER +1e1 dBm;", "+1e1 dBm", 10.0},
      {"POWER .5 dBm;", ".5 dBm", 0.5},
      {"POWER 5. dBm;", "5. dBm", 5.0},
      {"SERIAL AB 12;", "AB 12", std::nullopt},   // "AB" is no number
      {"FWVERSION 210;", "210", std::nullopt},    // a text value without a blank
      {"POWER  5 dBm;", " 5 dBm", std::nullopt},  // the number part is empty
      {"POWER inf dBm;", "inf dBm", std::nullopt},
      {"POWER nan dBm;", "nan dBm", std::nullopt},
      {"POWER 0x10 dBm;", "0x10 dBm", std::nullopt},
      {"POWER . dBm;", ". dBm", std::nullopt},
      {"POWER 1e dBm;", "1e dBm", std::nullopt},
      {"POWER 1e999 dBm;", "1e999 dBm", std::nullopt},
      {"X ", "", std::nullopt},
      {"NOBLANK;", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The optionals keep two outcomes apart: "X " has a text value that is empty, while "NOBLANK;"
    // has none.
    EXPECT_EQ(LXAM1xxTextValue(c.reply), c.text) << c.reply;
    EXPECT_EQ(LXAM1xxNumberValue(c.reply), c.number) << c.reply;
  }
  EXPECT_EQ(LXAM1xxNumberText("WAVELENGTH 1550 nm;"), "1550");
}

TEST(LXAM1xx, FirmwareFileNames) {
  using R = FirmwareFileOffer::Result;
  // The version is the digits between "_TS" and the next underscore, so "LXAM1xx_TS215", which has
  // no such underscore, is unreadable, and a lower-case "_ts" makes the name no firmware file. In
  // the last row the first name in order is unreadable, and the good second name is not tried in
  // its place.
  struct Case {
    std::vector<std::string> names;
    R result;
    long long version = 0;
  } cases[] = {
      {{}, R::NoFile},
      {{"Configuration.txt", "Logfiles", "LXAM1xx_ts215_a.txt"}, R::NoFile},
      {{"LXAM1xx_TS215_release.txt"}, R::Offered, 215},
      {{"LXAM1xx_TS300_a.hex", "LXAM1xx_TS200_b.hex"}, R::Offered, 200},  // the first by name
      {{"old_LXAM1xx_TS7_x"}, R::Offered, 7},
      {{"A_TS9_LXAM1xx_TS215_b"}, R::Offered, 9},  // the first "_TS" counts
      {{"LXAM1xx_TS215"}, R::Unreadable},
      {{"LXAM1xx_TS_a"}, R::Unreadable},
      {{"LXAM1xx_TS1x_a", "LXAM1xx_TS215_b"}, R::Unreadable},
  };
  for (const auto& c : cases) {
    const auto offer = LXAM1xxFirmwareFile(c.names);
    EXPECT_EQ(offer.result, c.result) << ::testing::PrintToString(c.names);
    // The version has a meaning just for an offer; the other rows leave it at 0 and it is not
    // compared.
    if (c.result == R::Offered) {
      EXPECT_EQ(offer.version, c.version) << ::testing::PrintToString(c.names);
    }
  }
}

TEST(LXAM1xx, IdentificationStoresTheDeviceAndTheOfferedVersion) {
  // Here offered is the version expected under FWVERSIONACTUAL: the one in the file name, or the
  // device's own 210 when there is no file. The page's version, 220, shows up in no row. The lines
  // are the page's two commands plus its closing ":;", so 3, or 0 without a page.
  struct Case {
    const char* what;
    bool page;
    std::vector<std::string> files;
    long long offered;
    std::size_t lines;
  } cases[] = {
      {"no file: nothing offered", true, {}, 210, 3},
      {"a file offers its version", true, {"LXAM1xx_TS215_release.txt"}, 215, 3},
      {"no page", false, {"LXAM1xx_TS230_x.hex"}, 230, 0},
      {"no page, no file", false, {}, 210, 0},
  };
  for (const auto& c : cases) {
    Identification k;
    if (c.page) k.fetcher.pages["/_LXAM1xxFirmware"] = lxam1xxPage("220", {":SYSTEM:A 1;", ":SYSTEM:B 2;"});
    for (const auto& f : c.files) k.file(f);
    ASSERT_TRUE(k.id.GetDeviceDataLXAM1xx()) << c.what << ": " << k.id.failure();
    EXPECT_EQ(k.id.failure(), "");
    // One request, also in the rows without a page: a page that cannot be fetched leaves no lines
    // to offer but does not fail the identification.
    EXPECT_EQ(k.fetcher.asked, std::vector<std::string>{"/_LXAM1xxFirmware"}) << c.what;
    EXPECT_EQ(k.link.sent, kCommands) << c.what;
    // The reply "SERIAL AB 12;" has the text value "AB 12"; the blank inside it is gone from the
    // stored serial number.
    EXPECT_EQ(k.p.Get_Parameter(keys::Serialnumber), Value("AB12")) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::Partnumber), Value("LXAM100")) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::PowerMIN), Value(-10.0)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::PowerMAX), Value(10.0)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::WavelengthMIN), Value(1527.0)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::WavelengthMAX), Value(1567.0)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::WavelengthActual), Value(1550.5)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::FWVERSION), Value(210)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::FWVERSIONACTUAL), Value(c.offered)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::LXAM1xxOPENENED), Value(true)) << c.what;
    EXPECT_EQ(k.versions.LXAM1xxCodeLength(), c.lines) << c.what;
  }
}

// A reply that cannot be read stops identification at that query: what was stored
// before stays, nothing after is asked or stored, and LXAM1xxOPENENED is not set.
TEST(LXAM1xx, IdentificationStopsAtAReplyItCannotRead) {
  // In order: a failed transaction, an empty reply, a reply without a blank and so without a text
  // value, and one whose text value "x y" holds no number.
  const std::optional<std::string> bad[] = {std::nullopt, std::string(""), std::string("NOBLANK;"),
                                            std::string("HEAD x y;")};
  for (std::size_t at = 0; at < kCommands.size(); ++at) {
    for (const auto& reply : bad) {
      // "HEAD x y;" has a text value, so only number queries and the version fail on it.
      if (reply == "HEAD x y;" && at < 2) continue;
      const std::string what = kCommands[at] + " answered " + (reply ? "\"" + *reply + "\"" : "nothing");
      Identification k;
      k.link.texts[kCommands[at]] = reply;
      EXPECT_FALSE(k.id.GetDeviceDataLXAM1xx()) << what;
      EXPECT_NE(k.id.failure().find(kCommands[at]), std::string::npos) << what << ": " << k.id.failure();
      // The range ends at at + 1 because the failing query itself was sent: with at = 2 the link
      // has seen the serial, model and POWER:MIN queries and nothing more.
      EXPECT_EQ(k.link.sent, std::vector<std::string>(kCommands.begin(), kCommands.begin() + at + 1)) << what;
      for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        const Value v = k.p.Get_Parameter(kKeys[i]);
        // The store holds 0 for the four limits from the start, so finding a value there proves
        // nothing. A limit read before the failure must differ from 0, as the scripted -10, 10,
        // 1527 and 1567 do; a later one must still be 0.
        const bool limit = std::string(kKeys[i]).ends_with("MIN") || std::string(kKeys[i]).ends_with("MAX");
        if (i < at) {
          EXPECT_TRUE(v.has_value() && !(limit && v == Value(0))) << what << ": " << kKeys[i];
        } else if (limit) {
          EXPECT_EQ(v, Value(0)) << what << ": " << kKeys[i];  // as the store starts
        } else {
          EXPECT_FALSE(v.has_value()) << what << ": " << kKeys[i];
        }
      }
      EXPECT_FALSE(k.p.Get_Parameter(keys::FWVERSIONACTUAL).has_value()) << what;
      EXPECT_FALSE(k.p.Get_Parameter(keys::LXAM1xxOPENENED).has_value()) << what;
    }
  }
}

TEST(LXAM1xx, UnreadableFirmwareFileNameStopsIdentification) {
  Identification k;
  // No underscore follows the digits. The file check comes after the queries, so FWVERSION already
  // holds 210 when this name stops the run, while the offered version and LXAM1xxOPENENED stay
  // unset.
  k.file("LXAM1xx_TS215.hex");
  EXPECT_FALSE(k.id.GetDeviceDataLXAM1xx());
  EXPECT_NE(k.id.failure().find("LXAM1xx_TS215.hex"), std::string::npos) << k.id.failure();
  EXPECT_EQ(k.p.Get_Parameter(keys::FWVERSION), Value(210));
  EXPECT_FALSE(k.p.Get_Parameter(keys::FWVERSIONACTUAL).has_value());
  EXPECT_FALSE(k.p.Get_Parameter(keys::LXAM1xxOPENENED).has_value());

  Identification v;
  // The text value "TS210" exists but is not a whole number, so nothing is stored under FWVERSION.
  v.link.texts[":SYSTEM:CONFIG:FWVERSION ?;"] = "FWVERSION TS210;";
  EXPECT_FALSE(v.id.GetDeviceDataLXAM1xx());
  EXPECT_FALSE(v.p.Get_Parameter(keys::FWVERSION).has_value());
}

// The whole road: the router in text mode, the SCPI transport, the simulated device.
TEST(LXAM1xx, IdentifiesTheSimulatedTextDevice) {
  LinkStack s;
  sim::ScpiConfig cfg;
  cfg.powerWobble = 0;
  sim::PtyServer server(std::make_unique<sim::ScpiDevice>(cfg));
  server.start();
  // The server has to be started before the router connects to its port. Identification speaks
  // text commands, so the test ends here if the router did not settle on text mode.
  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  ASSERT_TRUE(s.router.SCPIactive());

  TempDir folder;
  Parameters p;
  MemoryFetcher fetcher;
  fetcher.pages["/_LXAM1xxFirmware"] = lxam1xxPage("215", {":SYSTEM:A 1;", ":SYSTEM:B 2;"});
  VersionCheck versions(p, fetcher);
  LXAM1xxIdentification id(s.router, p, versions, folder.path());
  ASSERT_TRUE(id.GetDeviceDataLXAM1xx()) << id.failure();
  EXPECT_EQ(p.Get_Parameter(keys::Serialnumber), Value("LXAM10004321"));
  EXPECT_EQ(p.Get_Parameter(keys::Partnumber), Value("LXAM100"));
  EXPECT_EQ(p.Get_Parameter(keys::PowerMIN), Value(-10.0));
  EXPECT_EQ(p.Get_Parameter(keys::PowerMAX), Value(10.0));
  EXPECT_EQ(p.Get_Parameter(keys::WavelengthMIN), Value(1527.0));
  EXPECT_EQ(p.Get_Parameter(keys::WavelengthMAX), Value(1567.0));
  EXPECT_EQ(p.Get_Parameter(keys::WavelengthActual), Value(1550.0));
  EXPECT_EQ(p.Get_Parameter(keys::FWVERSION), Value(210));
  EXPECT_EQ(p.Get_Parameter(keys::FWVERSIONACTUAL), Value(210));  // no local file
  EXPECT_EQ(p.Get_Parameter(keys::LXAM1xxOPENENED), Value(true));

  // The device takes the lines the page offered, ":;" last.
  ASSERT_EQ(versions.LXAM1xxCodeLength(), 3u);
  // The loop ends by itself: LXAM1xxCode gives no value for an index past the last line, here 3.
  for (std::size_t line = 0; auto code = versions.LXAM1xxCode(line); ++line) {
    const Reply r = s.router.ITLA(*code);
    ASSERT_TRUE(r.isText());
    EXPECT_EQ(r.str(), "OK;") << *code;
  }
  // Three lines went out and each got "OK;", yet the device counts 2: the closing ":;" is no
  // firmware line.
  EXPECT_EQ(server.deviceAs<sim::ScpiDevice>().firmwareLines(), 2);
  s.router.ITLADisconnect();
}
