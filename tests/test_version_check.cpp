// The version checks over pages from memory: the console and firmware pages,
// their failures, and pages cut short or with markers out of place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Env.h"
#include "TempDir.h"
#include "https/Pages.h"
#include "state/Configuration.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/UpdateServerClient.h"
#include "state/VersionCheck.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

// A console that runs kConsoleVersion, its fetcher serving pages from a map instead of a network.
// p and fetcher must stay declared before check, because members are initialised in declaration
// order and check is built from both. VERSION is stored in the constructor body, after check
// exists, so the tests count on upgradecheck() reading it at the time of the call.
struct Check {
  Parameters p;
  MemoryFetcher fetcher;
  VersionCheck check{p, fetcher};
  Check() { p.Add_Parameter(keys::VERSION, kConsoleVersion); }
};

// A failed console check still leaves GUIVersionCurrent true, so a lost connection does not look
// like an available update; GUIchecked = false is what tells the two apart. The texts in the store
// carry no blanks, which is why the message is written as one word.
void expectCouldNotCheck(const Parameters& p, const std::string& what) {
  EXPECT_EQ(p.Get_Parameter(keys::GUIchecked), Value(false)) << what;
  EXPECT_EQ(p.Get_Parameter(keys::GUIVersionCurrent), Value(true)) << what;
  EXPECT_EQ(p.Get_Parameter(keys::GUICurrent).text(), "2026.09.02") << what;
  EXPECT_EQ(p.Get_Parameter(keys::Message).text(), "Cannotcommunicatewithinternet") << what;
  EXPECT_EQ(p.Get_Parameter(keys::GUIChanges), Value("")) << what;
  // Absent, not empty: a failure writes GUIChanges as "" but leaves GUILatest out of the store
  // altogether.
  EXPECT_FALSE(p.Get_Parameter(keys::GUILatest).has_value()) << what;
}

// Unlike the console failure, this one does write the latest version: FWLatest becomes the text
// "0", where a successful check stores a number such as 10363.
void expectFirmwareFailure(const Parameters& p, const std::string& what) {
  EXPECT_EQ(p.Get_Parameter(keys::FWchecked), Value(false)) << what;
  EXPECT_EQ(p.Get_Parameter(keys::FWVersionCurrent), Value(true)) << what;
  EXPECT_EQ(p.Get_Parameter(keys::FWLatest), Value("0")) << what;
  EXPECT_EQ(p.Get_Parameter(keys::FWChanges).text(), "Unknown") << what;
  EXPECT_EQ(p.Get_Parameter(keys::Message).text(), "Errorwhileconnectingtointernet") << what;
}

}  // namespace

// A version is exactly three numbers, split at the first two dots, so whatever follows the second
// dot has to read as one number. Leading zeros drop out ("09" gives 9) and blanks around the whole
// text are allowed. An empty part, a letter or a number too large for the integer type gives no
// value instead of a partial or wrapped list.
TEST(VersionCheck, SplitVersion) {
  struct Case {
    const char* text;
    std::optional<IntList> parts;
  } cases[] = {
      {"2026.09.02", IntList{2026, 9, 2}},
      {"2026.10.01", IntList{2026, 10, 1}},
      {" 1.2.3 ", IntList{1, 2, 3}},
      {"2026.09", std::nullopt},
      {"2026.09.02.1", std::nullopt},  // the third part is "02.1"
      {"2026..02", std::nullopt},
      {"a.b.c", std::nullopt},
      {"", std::nullopt},
      {"1.2.99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionCheck::splitversion(c.text), c.parts) << c.text;
}

// The first part that differs decides. 2025.12.01 is older than 2026.09.02 although 12 > 9, and
// 2026.08.30 is older although 30 > 2; 2027.01.05 is newer although both later comparisons, had
// they counted, would not all point that way. An equal or older page counts as current.
TEST(VersionCheck, ConsoleVersionComparedPartByPart) {
  struct Case {
    const char* page;
    bool current;
  } cases[] = {
      {"2026.10.01", false}, {"2025.12.01", true},  {"2026.09.02", true},
      {"2027.01.05", false}, {"2026.09.03", false}, {"2026.08.30", true},
  };
  for (const auto& c : cases) {
    // A new store for every case, so that the checks for absent keys below cannot be upset by what
    // an earlier case wrote.
    Check k;
    k.fetcher.pages["/GUI_VERSION_STATUS"] = consolePage(c.page, kConsoleEntries);
    k.check.upgradecheck();
    EXPECT_EQ(k.fetcher.asked, std::vector<std::string>{"/GUI_VERSION_STATUS"});
    EXPECT_EQ(k.p.Get_Parameter(keys::GUIchecked), Value(true)) << c.page;
    EXPECT_EQ(k.p.Get_Parameter(keys::GUICurrent).text(), "2026.09.02") << c.page;
    EXPECT_EQ(k.p.Get_Parameter(keys::GUIVersionCurrent), Value(c.current)) << c.page;
    // For a current console the check writes neither key, so a reader of the store has to expect
    // them to be missing and not just empty.
    if (c.current) {
      EXPECT_FALSE(k.p.Get_Parameter(keys::GUILatest).has_value()) << c.page;
      EXPECT_FALSE(k.p.Get_Parameter(keys::GUIChanges).has_value()) << c.page;
    } else {
      // GUILatest holds the list of numbers, not the page's text: "2026.10.01" is stored as {2026,
      // 10, 1}. The optional can be dereferenced because each version in the table has three valid
      // parts.
      EXPECT_EQ(k.p.Get_Parameter(keys::GUILatest), Value(*VersionCheck::splitversion(c.page))) << c.page;
      // Every note after the current version, whatever version it belongs to.
      EXPECT_EQ(k.p.Get_Parameter(keys::GUIChanges).text(), kConsoleNotes) << c.page;
    }
  }
}

// The cases break the reading one stage at a time: the fetch, the marker, the "=", the opening and
// closing quote, the three numbers and the encoding. The last case has a good quoted version ahead
// of the marker, which must not be picked up, since the search runs forward from CURRENT_VERSION.
// Wherever it stops, the result is the same set of failure values.
TEST(VersionCheck, ConsolePagesThatCannotBeRead) {
  const std::string good = consolePage("2026.10.01", kConsoleEntries);
  struct Case {
    const char* what;
    std::optional<std::string> page;
  } cases[] = {
      {"no fetch", std::nullopt},
      {"404 page", std::string("<html><body><h1>Page not found</h1></body></html>")},
      {"empty", std::string()},
      {"no marker", "VERSION = " + q("2026.10.01")},
      {"no =", "CURRENT_VERSION " + q("2026.10.01")},
      {"no opening quote", std::string("CURRENT_VERSION = 2026.10.01")},
      {"no closing quote", std::string("CURRENT_VERSION = &#8216;2026.10.01")},
      {"opening quote cut", std::string("CURRENT_VERSION = &#82")},
      {"two numbers", "CURRENT_VERSION = " + q("2026.10")},
      {"not numbers", "CURRENT_VERSION = " + q("2026.x.01")},
      {"not UTF-8", "CURRENT_VERSION = " + q("2026.10.01\xff")},
      {"quotes before the marker", q("2026.10.01") + " CURRENT_VERSION ="},
  };
  for (const auto& c : cases) {
    Check k;
    // Without a value the path stays out of the map, which stands for a failed fetch; the "empty"
    // case is different, a fetch that succeeds with no text. Both must end alike.
    if (c.page) k.fetcher.pages["/GUI_VERSION_STATUS"] = *c.page;
    k.check.upgradecheck();
    expectCouldNotCheck(k.p, c.what);
  }
}

// Once the version has been read, trouble in the notes must not turn the check into a failure:
// GUIchecked stays true and GUILatest is kept. A page with no CHANGES at all gives empty notes,
// while an entry that starts but cannot be read gives "Unknown". A good entry becomes a dash, the
// note and a line end, with blanks removed: "a b" is stored as "-ab\n".
TEST(VersionCheck, ConsoleNotesThatCannotBeReadKeepTheNewerVersion) {
  // The closing quote of the version is part of head, so the version is complete in every case and
  // only the notes vary.
  const std::string head = "CURRENT_VERSION = " + q("2026.10.01");
  struct Case {
    const char* what;
    std::string page;
    std::string changes;
  } cases[] = {
      {"no notes", head, ""},
      {"no PREVIOUS_VERSION", head + " CHANGES = " + q("a"), "Unknown"},
      {"previous version not quoted", head + " CHANGES = " + q("a") + " PREVIOUS_VERSION = 1.2.3", "Unknown"},
      {"note not quoted", head + " CHANGES = a PREVIOUS_VERSION = " + q("1.2.3"), "Unknown"},
      {"note not UTF-8", head + " CHANGES = " + q("\xc3") + " PREVIOUS_VERSION = " + q("1.2.3"), "Unknown"},
      {"one entry", head + " CHANGES = " + q("a b") + " PREVIOUS_VERSION = " + q("1.2.3"), "-ab\n"},
  };
  for (const auto& c : cases) {
    Check k;
    k.fetcher.pages["/GUI_VERSION_STATUS"] = c.page;
    k.check.upgradecheck();
    EXPECT_EQ(k.p.Get_Parameter(keys::GUIchecked), Value(true)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::GUIVersionCurrent), Value(false)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::GUILatest), Value(IntList{2026, 10, 1})) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::GUIChanges).text(), c.changes) << c.what;
  }
}

// A page cut short at every length reads as "could not check" or as the newer
// version with the notes read so far (whole lines) or "Unknown"; never anything else.
TEST(VersionCheck, ConsolePageCutAtEveryLength) {
  const std::string page = consolePage("2026.10.01", kConsoleEntries);
  int failures = 0, full = 0;
  // The bound is inclusive, so the run covers the empty page (n = 0) as well as the whole one (n =
  // page.size()).
  for (std::size_t n = 0; n <= page.size(); ++n) {
    Check k;
    k.fetcher.pages["/GUI_VERSION_STATUS"] = page.substr(0, n);
    k.check.upgradecheck();
    // Cuts that fall before the version is complete land here and must leave the full set of
    // failure values, not a mixture.
    if (!k.p.Get_Parameter(keys::GUIchecked).isTrue()) {
      expectCouldNotCheck(k.p, "cut at " + std::to_string(n));
      ++failures;
      continue;
    }
    EXPECT_EQ(k.p.Get_Parameter(keys::GUILatest), Value(IntList{2026, 10, 1})) << n;
    const std::string changes = k.p.Get_Parameter(keys::GUIChanges).text();
    // The notes must be a prefix of the full text that stops at a line end. With notes "-a\n-b\n",
    // for example, "-a\n" would pass but "-a\n-" would not: half a note may not reach the store.
    EXPECT_TRUE(changes == "Unknown" ||
                (kConsoleNotes.starts_with(changes) && (changes.empty() || changes.back() == '\n')))
        << n << ": " << changes;
    full += changes == kConsoleNotes;
  }
  // These two counts keep the loop from passing without having seen both outcomes: some cut must
  // fail, and at least the whole page must yield all the notes.
  EXPECT_GT(failures, 0);
  EXPECT_GT(full, 0);
}

// Firmware counts as current only when the laser's stamp equals the one in its own section; a
// laser newer than the page is not current either, though it gets no notes. Notes are gathered
// from the page's stamp downwards for as long as the stamp is above the laser's. For 10300 that
// takes the notes of 10363 and 10330 and stops at 10290; for 10330 it takes just the first.
TEST(VersionCheck, FirmwareStampsAndNotes) {
  struct Case {
    const char* type;
    long long laser;
    bool current;
    const char* changes;  // nullptr: not written
  } cases[] = {
      {"LXTR700", 10363, true, nullptr},
      {"LXTR700", 10300, false, "-Sweepfaster\n-Hushfix\n"},  // not the note of 10290
      {"LXTR700", 10330, false, "-Sweepfaster\n"},
      {"LXTR700", 0, false, "-Sweepfaster\n-Hushfix\n-First\n"},
      {"LXTR700", 10400, false, ""},  // newer than the page: no notes
      {"LXTR600", 20480, true, nullptr},
      {"LXTR600", 10363, false, "-Powertable\n"},  // its own section's notes only
      {"ITLA", 10449, false, "-Gridfix\n"},
      {"ITLA", 10500, true, nullptr},
  };
  // The stamps that standardFirmwarePage() carries, by device type. at() below throws for a type
  // that is not listed, so a new type in the table above needs its entry here too.
  const std::map<std::string, long long> pageStamp = {{"LXTR700", 10363}, {"LXTR600", 20480}, {"ITLA", 10500}};
  for (const auto& c : cases) {
    const std::string what = std::string(c.type) + " " + std::to_string(c.laser);
    Check k;
    k.fetcher.pages["/FW_VERSION_STATUS"] = standardFirmwarePage();
    k.p.Add_Parameter(keys::DeviceType, c.type);
    k.p.Add_Parameter(keys::FWTimeStamp, c.laser);
    k.check.VerifyFirmwareVersion();
    EXPECT_EQ(k.fetcher.asked, std::vector<std::string>{"/FW_VERSION_STATUS"});
    EXPECT_EQ(k.p.Get_Parameter(keys::FWchecked), Value(true)) << what;
    EXPECT_EQ(k.p.Get_Parameter(keys::FWVersionCurrent), Value(c.current)) << what;
    if (c.current) {
      EXPECT_FALSE(k.p.Get_Parameter(keys::FWLatest).has_value()) << what;
      EXPECT_FALSE(k.p.Get_Parameter(keys::FWChanges).has_value()) << what;
    } else {
      EXPECT_EQ(k.p.Get_Parameter(keys::FWLatest), Value(pageStamp.at(c.type))) << what;
      // changes is nullptr only in rows marked current, and those take the other branch, so no
      // null pointer gets into Value here.
      EXPECT_EQ(k.p.Get_Parameter(keys::FWChanges), Value(c.changes)) << what;
    }
  }
}

// The stamp is the first five characters that read as a number: a line end is not
// a blank, so "\n1036" is no number and the stamp is 10363.
TEST(VersionCheck, FirmwareStampAfterOtherText) {
  // Blanks after the "=" are passed over first, then a window of five characters moves along until
  // one reads as a number. In "12 3456" the windows "12 34" and "2 345" fail on the inner blank
  // and " 3456" gives 3456; "12 345" runs out of characters before that. "103630" stops at its
  // first five digits. The ";" case matters because cleaning a page turns "&nbsp;" into a blank
  // and a ";".
  struct Case {
    const char* section;
    std::optional<long long> stamp;
  } cases[] = {
      {"CURRENT_VERSION =\n10363", 10363},       {"CURRENT_VERSION = ;10363", 10363},
      {"CURRENT_VERSION=  -1234", -1234},        {"CURRENT_VERSION = v 1 2 3", std::nullopt},
      {"CURRENT_VERSION = 1 2 3", std::nullopt}, {"CURRENT_VERSION = 12 345", std::nullopt},
      {"CURRENT_VERSION = 12 3456", 3456},       {"CURRENT_VERSION = 103630", 10363},
  };
  for (const auto& c : cases) {
    const auto got = pages::firmwareStamp(c.section);
    EXPECT_EQ(got ? std::optional<long long>(got->stamp) : std::nullopt, c.stamp) << c.section;
  }
  // The zero bytes are added as a counted string because a literal would end at the first one. The
  // result has to be 10363: if the zero bytes and the blank behind them were not passed over, the
  // window " 1036" would be reached first and give 1036.
  const std::string zeros = std::string("CURRENT_VERSION =") + std::string(2, '\0') + " 10363";
  ASSERT_TRUE(pages::firmwareStamp(zeros));
  EXPECT_EQ(pages::firmwareStamp(zeros)->stamp, 10363);
}

// A "Generic" device is reported as checked and current without any request. The page is there and
// the stamp 1 matches none of its sections, so a check that did fetch would show up both in asked
// and in the result.
TEST(VersionCheck, GenericLaserIsNotChecked) {
  Check k;
  k.fetcher.pages["/FW_VERSION_STATUS"] = standardFirmwarePage();
  k.p.Add_Parameter(keys::DeviceType, "Generic");
  k.p.Add_Parameter(keys::FWTimeStamp, 1);
  k.check.VerifyFirmwareVersion();
  EXPECT_TRUE(k.fetcher.asked.empty());
  EXPECT_EQ(k.p.Get_Parameter(keys::FWchecked), Value(true));
  EXPECT_EQ(k.p.Get_Parameter(keys::FWVersionCurrent), Value(true));
  EXPECT_FALSE(k.p.Get_Parameter(keys::FWLatest).has_value());
}

// All section markers must be present and in order, whichever device is asked about: an LXTR700
// fails on a page without "[LXRB076]" even though its own section is complete. Within the section,
// the stamp must be found before the next marker, so a number that follows "[LXTR600]" does not
// count for the LXTR700.
TEST(VersionCheck, FirmwarePagesThatCannotBeRead) {
  // Drops one section, marker and body together, and leaves the order of the others alone.
  auto without = [](const std::string& marker) {
    auto s = standardSections();
    std::erase_if(s, [&](const Section& x) { return x.marker == marker; });
    return firmwarePage(s);
  };
  // Every marker is still on the page; only the order of the second and third section is wrong.
  auto swapped = [] {
    auto s = standardSections();
    std::swap(s[1], s[2]);
    return firmwarePage(s);
  };
  // Keeps all four markers in order, so that a failure can come only from the text put into the
  // LXTR700 section. An open "<b" in that text also swallows the markers after it, because no ">"
  // follows to close the tag.
  auto lxtr700 = [](const std::string& body) {
    return "[LXTR700] " + body + " [LXTR600] CURRENT_VERSION = 20480 [ITLA] [LXRB076]";
  };
  struct Case {
    const char* what;
    std::optional<std::string> page;
    const char* type = "LXTR700";
  } cases[] = {
      {"no fetch", std::nullopt},
      {"404 page", std::string("<html><body><h1>Page not found</h1></body></html>")},
      {"no [LXRB076]", without("[LXRB076]")},
      {"no [LXRB076], ITLA", without("[LXRB076]"), "ITLA"},
      {"no [LXTR600]", without("[LXTR600]")},
      {"no [LXTR700]", without("[LXTR700]"), "ITLA"},
      {"sections out of order", swapped()},
      {"sections out of order, LXTR600", swapped(), "LXTR600"},
      {"no CURRENT_VERSION", lxtr700("VERSION = 10363")},
      {"no =", lxtr700("CURRENT_VERSION 10363")},
      {"no number", lxtr700("CURRENT_VERSION = abcdefgh")},
      {"stamp cut short by the section end", lxtr700("CURRENT_VERSION =103")},
      {"stamp only in the next section", "[LXTR700] CURRENT_VERSION = [LXTR600] 10363 [ITLA] [LXRB076]"},
      {"stamp cut by a tag left open", lxtr700("CURRENT_VERSION = 10<b 363")},
      {"a device type without a section", standardFirmwarePage(), "ICR"},
      {"no device type", standardFirmwarePage(), ""},
  };
  for (const auto& c : cases) {
    Check k;
    if (c.page) k.fetcher.pages["/FW_VERSION_STATUS"] = *c.page;
    k.p.Add_Parameter(keys::DeviceType, c.type);
    // 10300 differs from the 10363 of the standard page, so a page read by mistake would report
    // firmware that is not current, and the case would fail.
    k.p.Add_Parameter(keys::FWTimeStamp, 10300);
    k.check.VerifyFirmwareVersion();
    expectFirmwareFailure(k.p, c.what);
  }
}

// As for the console, unreadable notes become "Unknown" while the stamp is kept. The stamp after
// PREVIOUS_VERSION is taken from one place and not searched for: "x1234" fails, although the
// window one character on, "1234 ", would read as a number. It needs five characters before the
// section ends, so "103 " is too short, while "+9" with the blanks behind it fills them and gives
// 9.
TEST(VersionCheck, FirmwareNotesThatCannotBeReadKeepTheStamp) {
  auto page = [](const std::string& entries) {
    return "[LXTR700] CURRENT_VERSION = 10363 " + entries + " [LXTR600] [ITLA] [LXRB076]";
  };
  struct Case {
    const char* what;
    std::string page;
    std::string changes;
  } cases[] = {
      {"previous stamp not a number", page("CHANGES = " + q("a") + " PREVIOUS_VERSION = x1234"), "Unknown"},
      {"no PREVIOUS_VERSION", page("CHANGES = " + q("a")), "Unknown"},
      {"no = after PREVIOUS_VERSION", page("CHANGES = " + q("a") + " PREVIOUS_VERSION 10330"), "Unknown"},
      {"note not quoted", page("CHANGES = a PREVIOUS_VERSION = 10330"), "Unknown"},
      {"stamp cut short", page("CHANGES = " + q("a") + " PREVIOUS_VERSION = 103"), "Unknown"},
      {"signed and padded stamps", page("CHANGES = " + q("a") + " PREVIOUS_VERSION =  +9  "), "-a\n"},
      {"a line end is no blank", page("CHANGES = " + q("a") + " PREVIOUS_VERSION =\n10290"), "Unknown"},
      {"note not UTF-8", page("CHANGES = " + q("\xc3") + " PREVIOUS_VERSION = 10290"), "Unknown"},
  };
  for (const auto& c : cases) {
    Check k;
    k.fetcher.pages["/FW_VERSION_STATUS"] = c.page;
    k.p.Add_Parameter(keys::DeviceType, "LXTR700");
    // Has to be older than the page's 10363: for an equal stamp the notes are not stored at all.
    k.p.Add_Parameter(keys::FWTimeStamp, 10300);
    k.check.VerifyFirmwareVersion();
    EXPECT_EQ(k.p.Get_Parameter(keys::FWchecked), Value(true)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::FWVersionCurrent), Value(false)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::FWLatest), Value(10363)) << c.what;
    EXPECT_EQ(k.p.Get_Parameter(keys::FWChanges).text(), c.changes) << c.what;
  }
}

// Both pages' notes are held to UTF-8 alike: a note that is not gives no notes at all.
TEST(VersionCheck, NotesMustBeUtf8OnBothPages) {
  // The degree sign's literal is split before the "C", because a hex escape takes in every hex
  // digit that follows and would swallow it. The invalid notes cover different rules of UTF-8:
  // "\xc0\xaf" spells "/" in two bytes where one is enough, "\xed\xa0\x80" encodes a surrogate,
  // and "\xe9" announces two more bytes that do not come.
  struct Case {
    const char* what;
    std::string note;
    bool valid;
  } cases[] = {
      {"plain", "Grid fix", true},
      {"two- and three-byte characters",
       "25 \xc2\xb0"
       "C, \xce\xbb fix \xe2\x82\xac",
       true},
      {"four-byte character", "\xf0\x9f\x98\x80", true},
      {"lone continuation byte", "fix \x80", false},
      {"cut short", "fix \xe2\x82", false},
      {"overlong", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"Latin-1, not UTF-8", "caf\xe9", false},
  };
  for (const auto& c : cases) {
    // Blanks are still in the text at this level: "Grid fix" gives "-Grid fix\n" here, while the
    // stored notes in the tests above read "-Gridfix\n".
    const std::string expected = "-" + c.note + "\n";
    // Within this loop the variable hides the helper function consolePage().
    const std::string consolePage = "CHANGES = " + q(c.note) + " PREVIOUS_VERSION = " + q("2026.01.01");
    const auto console = pages::consoleNotes(consolePage, 0);
    const std::string section = "CHANGES = " + q(c.note) + " PREVIOUS_VERSION = 10290";
    // 10363 is above the laser's 10300, so the note is wanted; the previous stamp 10290 is below
    // it, so gathering ends after this one entry.
    const auto firmware = pages::firmwareNotes(section, 0, 10363, 10300);
    if (c.valid) {
      EXPECT_EQ(console, expected) << c.what;
      EXPECT_EQ(firmware, expected) << c.what;
    } else {
      EXPECT_EQ(console, std::nullopt) << c.what;
      EXPECT_EQ(firmware, std::nullopt) << c.what;
    }
  }
}

TEST(VersionCheck, FirmwarePageCutAtEveryLength) {
  const std::string page = standardFirmwarePage();
  int failures = 0, read = 0;
  for (std::size_t n = 0; n <= page.size(); ++n) {
    Check k;
    k.fetcher.pages["/FW_VERSION_STATUS"] = page.substr(0, n);
    k.p.Add_Parameter(keys::DeviceType, "LXTR700");
    // Stamp 0 differs from the page's 10363, so every cut that can be read must write FWLatest,
    // which the loop then compares.
    k.p.Add_Parameter(keys::FWTimeStamp, 0);
    k.check.VerifyFirmwareVersion();
    if (!k.p.Get_Parameter(keys::FWchecked).isTrue()) {
      expectFirmwareFailure(k.p, "cut at " + std::to_string(n));
      ++failures;
    } else {
      EXPECT_EQ(k.p.Get_Parameter(keys::FWLatest), Value(10363)) << n;
      // Reached for every length from the end of the last marker to the whole page. With a page of
      // 100 characters and the nine-character marker at 80, those are the lengths 89 to 100,
      // twelve in all: 100 - 80 - 9 + 1.
      ++read;
    }
  }
  // Only a page that reaches "[LXRB076]" can be read.
  EXPECT_EQ(read, static_cast<int>(page.size() - page.find("[LXRB076]") - std::string("[LXRB076]").size() + 1));
  EXPECT_GT(failures, 0);
}

// "&nbsp" is replaced without its semicolon, which therefore stays in the text. Tags go
// afterwards, in one pass, so an "&nbsp" that appears only when a tag is taken out is left as it
// is. A tag runs from a "<" to the next ">": in "<<a>>b" that removes "<<a>" and leaves ">b".
TEST(VersionCheck, CleaningTheFirmwarePage) {
  struct Case {
    const char* page;
    const char* cleaned;
  } cases[] = {
      {"a<b>c</b>d", "acd"},
      {"a<b", "a"},  // a tag that never closes ends the text
      {"a>b<c>d", "a>bd"},
      {"<<a>>b", ">b"},
      {"&nbsp;x&nbspy", " ;x y"},
      {"&nb<i>sp", "&nbsp"},  // blanks first, then tags
      {"<", ""},
      {"", ""},
      {"<a><b><c>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pages::cleanFirmwarePage(c.page), c.cleaned) << c.page;
}

// The cut starts at "Version [", takes the number up to "]", then the text from ":SYSTEM" to the
// next ":;". A line counts only if "<br />" ends it, and ":;" is added as the last one. So text
// between the last break and ":;" is dropped, as with the "X", and a page without a break yields
// just ":;". If any marker is missing after the one before it, there is no result.
TEST(VersionCheck, LXAM1xxFirmwarePageCut) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string page;
    std::optional<Lines> lines;
    long long version = 0;
  } cases[] = {
      {"two commands", "Version [215] :SYSTEM:A 1;<br />:SYSTEM:B 2;<br />:;<br />",
       Lines{":SYSTEM:A 1;", ":SYSTEM:B 2;", ":;"}, 215},
      {"text before the end", "Version [215] :SYSTEM:A 1;<br />X:;", Lines{":SYSTEM:A 1;", ":;"}, 215},
      {"no break", "Version [7] :SYSTEM:A 1;:;", Lines{":;"}, 7},
      {"the page's own lines", lxam1xxPage("230", {":SYSTEM:A 1;", ":SYSTEM:B 2;"}),
       Lines{":SYSTEM:A 1;", ":SYSTEM:B 2;", ":;"}, 230},
      {"padded version", "Version [ 215 ]:SYSTEM:A;<br />:;", Lines{":SYSTEM:A;", ":;"}, 215},
      {"text before Version", ":SYSTEM:X;<br />:; Version [3] :SYSTEM:A;<br />:;", Lines{":SYSTEM:A;", ":;"}, 3},
      {"no Version [", ":SYSTEM:A 1;<br />:;", std::nullopt},
      {"no :SYSTEM", "Version [215] :A 1;<br />:;", std::nullopt},
      {"no :;", "Version [215] :SYSTEM:A 1;<br />", std::nullopt},
      {":; only before :SYSTEM", "Version [215] :; :SYSTEM:A 1;<br />", std::nullopt},
      {"no ]", "Version [215 :SYSTEM:A 1;<br />:;", std::nullopt},
      {"version not a number", "Version [2x5] :SYSTEM:A 1;<br />:;", std::nullopt},
      {"empty version", "Version [] :SYSTEM:A 1;<br />:;", std::nullopt},
      {"cut in the marker", "Version", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = pages::cutLXAM1xxFirmware(c.page);
    // Must be an ASSERT: it guarantees that got and c.lines are both present or both absent, which
    // the dereferences below rely on.
    ASSERT_EQ(got.has_value(), c.lines.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->lines, *c.lines) << c.what;
    EXPECT_EQ(got->version, c.version) << c.what;
  }
}

// Before the first check there are no lines, and any index gives no value. Afterwards the valid
// indexes run from 0 to LXAM1xxCodeLength() - 1; here that is 0 to 2, the closing ":;" included.
TEST(VersionCheck, LXAM1xxFirmwareLines) {
  Check k;
  k.fetcher.pages["/_LXAM1xxFirmware"] = lxam1xxPage("215", {":SYSTEM:A 1;", ":SYSTEM:B 2;"});
  EXPECT_EQ(k.check.LXAM1xxCodeLength(), 0u);
  EXPECT_FALSE(k.check.LXAM1xxCode(0));
  EXPECT_TRUE(k.check.LXAM1xxFWCheck());
  EXPECT_EQ(k.fetcher.asked, std::vector<std::string>{"/_LXAM1xxFirmware"});
  EXPECT_EQ(k.p.Get_Parameter(keys::FWVERSIONACTUAL), Value(215));
  ASSERT_EQ(k.check.LXAM1xxCodeLength(), 3u);
  EXPECT_EQ(k.check.LXAM1xxCode(0), ":SYSTEM:A 1;");
  EXPECT_EQ(k.check.LXAM1xxCode(2), ":;");
  EXPECT_FALSE(k.check.LXAM1xxCode(3));

  // A page that cannot be cut empties the lines and leaves the version.
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>("Version [216] no commands"), std::optional<std::string>()}) {
    // A good page comes first each time, so that there are two lines to lose and the emptying can
    // be seen.
    k.fetcher.pages["/_LXAM1xxFirmware"] = lxam1xxPage("215", {":SYSTEM:A 1;"});
    ASSERT_TRUE(k.check.LXAM1xxFWCheck());
    ASSERT_EQ(k.check.LXAM1xxCodeLength(), 2u);
    // The first round serves a page that names version 216 but has no commands, the second has no
    // page at all. That 215 survives the first shows that the version is stored only once the
    // whole page has been cut.
    if (bad) k.fetcher.pages["/_LXAM1xxFirmware"] = *bad;
    else k.fetcher.pages.clear();
    EXPECT_FALSE(k.check.LXAM1xxFWCheck());
    EXPECT_EQ(k.check.LXAM1xxCodeLength(), 0u);
    EXPECT_FALSE(k.check.LXAM1xxCode(0));
    EXPECT_EQ(k.p.Get_Parameter(keys::FWVERSIONACTUAL), Value(215));
  }
}

TEST(VersionCheck, LXAM1xxPageCutAtEveryLength) {
  const std::string page = lxam1xxPage("215", {":SYSTEM:A 1;", ":SYSTEM:B 2;"});
  for (std::size_t n = 0; n <= page.size(); ++n) {
    const auto got = pages::cutLXAM1xxFirmware(page.substr(0, n));
    // A page cut before ":;" gives nothing. As the end marker comes last, whatever does give a
    // result must be complete, so a shortened list of commands cannot come out.
    if (!got) continue;
    ASSERT_FALSE(got->lines.empty()) << n;
    EXPECT_EQ(got->lines.back(), ":;") << n;
    EXPECT_EQ(got->version, 215) << n;
    EXPECT_EQ(got->lines.size(), 3u) << n;  // ":;" comes after both commands
  }
}

// Three sources in rising order of rank: the built-in address, the settings file, the environment.
// Each step adds the next source while the lower ones are still in place, so the result shows
// which one wins.
TEST(VersionCheck, UpdateServerFromSettingsAndEnvironment) {
  TempDir dir;
  Parameters p;
  Configuration none(p, dir.path() / "Configuration.txt", nullptr);
  // Variables set in the shell that runs the tests would otherwise override the defaults expected
  // here.
  unsetEnv("LORVEX_UPDATE_SERVER");
  unsetEnv("LORVEX_CA_BUNDLE");
  auto s = updateServerSettings(none);
  EXPECT_EQ(s.server, "https://update.lorvex.com");
  EXPECT_EQ(s.caBundle, "");

  {
    std::FILE* f = std::fopen((dir.path() / "Configuration.txt").string().c_str(), "w");
    std::fputs("PORT=COM1\nUPDATESERVER=https://127.0.0.1:8443\nCABUNDLE=/etc/lorvex/ca.pem\n", f);
    // Has to come before load_config(), since the text may still sit in the stream's buffer until
    // the file is closed.
    std::fclose(f);
  }
  Configuration set(p, dir.path() / "Configuration.txt", nullptr);
  set.load_config();
  s = updateServerSettings(set);
  EXPECT_EQ(s.server, "https://127.0.0.1:8443");
  EXPECT_EQ(s.caBundle, "/etc/lorvex/ca.pem");

  setEnv("LORVEX_UPDATE_SERVER", "https://localhost:9");
  setEnv("LORVEX_CA_BUNDLE", "/tmp/test-ca.pem");
  s = updateServerSettings(set);
  EXPECT_EQ(s.server, "https://localhost:9");
  EXPECT_EQ(s.caBundle, "/tmp/test-ca.pem");
  // The environment belongs to the whole test process, so the variables are taken back for the
  // tests that run later.
  unsetEnv("LORVEX_UPDATE_SERVER");
  unsetEnv("LORVEX_CA_BUNDLE");

  // Nothing is fetched; only the joining is tested. One slash must stand between server and path,
  // whether both bring one or just the server does.
  const auto fetcher = makeUpdateServerClient({"https://host:1/", ""});
  EXPECT_EQ(fetcher->url("/GUI_VERSION_STATUS"), "https://host:1/GUI_VERSION_STATUS");
  EXPECT_EQ(fetcher->url("_LXAM1xxFirmware"), "https://host:1/_LXAM1xxFirmware");
}

// The Windows client follows redirects itself: where each kind of Location leads.
TEST(VersionCheck, RedirectTargetsAreReadAgainstTheSendingAddress) {
  // A full address replaces everything. "//host" keeps just the scheme, so port 8443 is lost; "/x"
  // keeps scheme, host and port. "next" replaces what follows the last slash and drops the old
  // query, while "?q=2" keeps the path and replaces the query. A colon marks a scheme only after a
  // valid scheme name: "/x:y" starts with a slash and "2x:y" with a digit, so both are paths.
  struct Case {
    const char* from;
    const char* location;
    const char* to;
  } cases[] = {
      {"https://a.example/dir/page", "https://b.example/x", "https://b.example/x"},
      // Kept as it is, so that the HTTPS-only rule refuses it.
      {"https://a.example/dir/page", "http://b.example/x", "http://b.example/x"},
      {"https://a.example:8443/dir/page", "//b.example/x", "https://b.example/x"},
      {"https://a.example:8443/dir/page", "/x", "https://a.example:8443/x"},
      {"https://a.example:8443/dir/page", "/x:y", "https://a.example:8443/x:y"},
      {"https://a.example:8443/dir/page?q=1", "next", "https://a.example:8443/dir/next"},
      {"https://a.example:8443/dir/page?q=1", "?q=2", "https://a.example:8443/dir/page?q=2"},
      {"https://a.example/page", "next", "https://a.example/next"},
      {"https://a.example", "next", "https://a.example/next"},
      {"https://a.example/dir/page", "2x:y", "https://a.example/dir/2x:y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirectTarget(c.from, c.location), c.to) << c.from << " + " << c.location;
  }
}
