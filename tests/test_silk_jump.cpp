// The Silk Jump table: its download into the store, what the tab's status loop shows,
// and the tab's actions (calibrate, stop, download, jump).

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "ScriptedLink.h"
#include "SimLaserLink.h"
#include "Step.h"
#include "WaitUntil.h"
#include "session/SilkJumpLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"
#include "state/SilkJump.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

namespace {

using namespace std::chrono_literals;
using lorvex::Parameters;
using lorvex::Reply;
using lorvex::Value;
using lorvex::testing::ScriptedLink;
using lorvex::testing::waitUntil;
namespace keys = lorvex::keys;
namespace session = lorvex::session;

// A laser's table as the download meets it: the two numbers of each entry; zeros past the end.
struct Table {
  // The first number is an offset to 190 THz, so 3.5 stands for 193.5. The second matters when the
  // first is 0: it tells a real 190 THz entry from the end of the table.
  std::vector<std::pair<float, float>> entries;
  // Replies of these byte reads (entry, data) instead of the table's.
  std::vector<std::pair<std::pair<int, int>, Reply>> faults;
  // Negative until the first select; byte reads before that give zeros, like reads past the end.
  int selected = -1;
  // SilkJump_Count as each selection found it.
  std::vector<Value> countAtSelect;

  // Both handlers keep a pointer to this table, and the write handler a reference to the store, so
  // the table must not move and both must outlive the use of the link. The store is only read, to
  // note the count at each select.
  void attach(ScriptedLink& link, Parameters& p) {
    link.onWrite = [this, &p](int reg, int data) {
      // Smaller values on the same register are other commands, such as the jump itself, and leave
      // the selection alone.
      if (reg == lorvex::REG_Sjumpenable && data >= lorvex::SJUMP_SELECT) {
        selected = data - lorvex::SJUMP_SELECT;
        countAtSelect.push_back(p.Get_Parameter(keys::SilkJump_Count));
      }
      // The write is answered with its own data, which the download takes as a live link.
      return ScriptedLink::Answer{Reply::number(data)};
    };
    link.onRead = [this](int reg, int data) {
      if (reg != lorvex::REG_Sjumpenable) return ScriptedLink::Answer{Reply::none()};
      // Faults come before the table, so one byte of one entry can fail while its neighbours still
      // read normally.
      for (const auto& [at, reply] : faults)
        if (at == std::pair{selected, data}) return ScriptedLink::Answer{reply};
      const int k = data - lorvex::SJUMP_BYTE;
      // Zeros for all eight bytes make both numbers 0, which is how the download recognises the
      // end.
      if (selected < 0 || static_cast<std::size_t>(selected) >= entries.size())
        return ScriptedLink::Answer{Reply::number(0)};
      const auto& [a, b] = entries[static_cast<std::size_t>(selected)];
      // Bytes 0 to 3 belong to the first number and 4 to 7 to the second, each sent as the bit
      // pattern of a 32-bit float.
      const auto bits = std::bit_cast<std::uint32_t>(k < 4 ? a : b);
      // The highest byte comes first. 3.5f is 0x40600000, so k = 0 shifts by 24 and gives 0x40, k
      // = 1 shifts by 16 and gives 0x60, and the other two are 0.
      return ScriptedLink::Answer{Reply::number(static_cast<long>(bits >> (8 * (3 - k % 4)) & 0xFF))};
    };
  }
};

// What a download returned next to what it left in the store, so that a test can check that the
// two agree.
struct Downloaded {
  lorvex::SilkJumpResult result;
  Value count;
  std::vector<std::optional<double>> frequencies;  // entries 0..5
  std::vector<std::string> console;
};

// Each call has a new link and an empty store, so nothing of an earlier download can pass for a
// result of this one. The table keeps its notes for the caller.
Downloaded download(Table& table, int maxEntries = lorvex::kSilkJumpMaxEntries) {
  ScriptedLink link(ScriptedLink::Unknown::NoReply);
  Parameters p;
  table.attach(link, p);
  Downloaded d;
  lorvex::SilkJumpOptions options;
  options.maxEntries = maxEntries;
  options.console = [&](const std::string& line) { d.console.push_back(line); };
  d.result = lorvex::SilkJumpDownload(link, p, options);
  d.count = p.Get_Parameter(keys::SilkJump_Count);
  // A key that was not stored yields an empty optional, which is how the tests tell an unread
  // entry from a read one.
  for (int n = 0; n < 6; ++n) d.frequencies.push_back(p.Get_Parameter(lorvex::silkJumpFrequencyKey(n)).asNumber());
  return d;
}

const std::optional<double> none;

// The table ends at the first entry whose numbers are both 0 or whose first number is not strictly
// between -6 and 8; entries after it are not looked at. 7.75 is still taken and stored as 197.75,
// whereas 8.0 in entry 0 leaves a count of 0 although a good entry follows.
TEST(SilkJumpDownload, StoresTheEntriesUpToTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> entries;
    long long count;
    std::vector<std::optional<double>> frequencies;
  } cases[] = {
      {"3.5 then the end", {{3.5f, 1.0f}}, 1, {193.5, none, none, none, none, none}},
      {"empty table", {}, 0, {none, none, none, none, none, none}},
      {"0.0 with a second number is 190 THz",
       {{1.0f, 1.0f}, {0.0f, 2.0f}, {-2.0f, 1.0f}},
       3,
       {191.0, 190.0, 188.0, none, none, none}},
      // The bounds are excluded; the first entry outside ends the table.
      {"-6.0 ends it", {{1.0f, 1.0f}, {-6.0f, 1.0f}, {2.0f, 1.0f}}, 1, {191.0, none, none, none, none, none}},
      {"8.0 ends it", {{8.0f, 1.0f}, {2.0f, 1.0f}}, 0, {none, none, none, none, none, none}},
      {"just inside both bounds", {{-5.5f, 0.0f}, {7.75f, 0.0f}}, 2, {184.5, 197.75, none, none, none, none}},
      {"a far value ends it", {{150.0f, 1.0f}}, 0, {none, none, none, none, none, none}},
  };
  for (const Case& c : cases) {
    Table t;
    t.entries = c.entries;
    const Downloaded d = download(t);
    EXPECT_EQ(d.count.asInt(), c.count) << c.name;
    // An entry out of bounds is an ordinary end, not an error: the result is the same as for the
    // zeros past the last entry.
    EXPECT_EQ(d.result, (lorvex::SilkJumpResult{static_cast<int>(c.count), lorvex::SilkJumpEnd::Table})) << c.name;
    for (std::size_t n = 0; n < c.frequencies.size(); ++n) {
      // An expected value must be there and match, and an expected gap must be a gap. The -1 makes
      // a missing entry fail the comparison instead of reading an empty optional.
      if (c.frequencies[n])
        EXPECT_NEAR(d.frequencies[n].value_or(-1), *c.frequencies[n], 1e-9) << c.name << ", entry " << n;
      else EXPECT_FALSE(d.frequencies[n]) << c.name << ", entry " << n;
    }
    EXPECT_TRUE(d.console.empty()) << c.name;
  }
}

// While entry n is being selected the stored count is n - 1, and only the end of the download
// brings it up to date. A reader that sees a count during the download can therefore rely on that
// many entries being stored.
TEST(SilkJumpDownload, CountLagsOneBehindWhileReading) {
  Table t;
  t.entries = {{1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 1.0f}};
  download(t);
  // Three entries need four selects, since the end shows only when the fourth is read.
  ASSERT_EQ(t.countAtSelect.size(), 4u);
  // The download does not store a 0 before it starts reading, so at the first select the key is
  // still absent.
  EXPECT_FALSE(t.countAtSelect[0].has_value());
  for (long long n = 1; n < 4; ++n) EXPECT_EQ(t.countAtSelect[static_cast<std::size_t>(n)].asInt(), n - 1);
}

// The second number is fetched only when the first is 0. Both selections here are such cases,
// which gives two selects and sixteen byte reads; an entry with any other first number takes four.
TEST(SilkJumpDownload, ASelectThenFourOrEightByteReadsPerEntry) {
  ScriptedLink link(ScriptedLink::Unknown::NoReply);
  Parameters p;
  Table t;
  t.entries = {{0.0f, 1.0f}};
  t.attach(link, p);
  lorvex::SilkJumpDownload(link, p);
  using R = std::pair<int, int>;
  std::vector<R> expected;
  for (int n : {0, 1}) {  // entry 0 at 190 THz, then the end: both need the second number
    expected.push_back({0xD0, 0x4000 + n});
    for (int k = 0; k < 8; ++k) expected.push_back({0xD0, 0x8000 + k});
  }
  // Writes and reads are compared in one list, so a byte read that came before its select would
  // fail.
  EXPECT_EQ(link.requested(), expected);
}

// Two ways to stop without reaching the table's end: the limit on entries, and a request that
// brings no usable value. Each keeps the entries already complete, sets its own end reason and
// tells the console once.
TEST(SilkJumpDownload, EndsOnTheBoundAndOnRequestsWithoutAnswer) {
  Table endless;
  // Twenty times the limit passed below, so that only the limit can end this download.
  endless.entries.assign(100, {2.5f, 1.0f});
  const Downloaded bounded = download(endless, 5);
  // The lag of one is gone once the download is over: five entries, count 5.
  EXPECT_EQ(bounded.count.asInt(), 5);
  EXPECT_EQ(bounded.result, (lorvex::SilkJumpResult{5, lorvex::SilkJumpEnd::Limit}));
  EXPECT_EQ(bounded.frequencies[4], 192.5);
  ASSERT_EQ(bounded.console.size(), 1u);
  EXPECT_NE(bounded.console[0].find("5 entries"), std::string::npos) << bounded.console[0];

  // A missing reply and the values 65535 and 65536 are to be treated alike. None of them may be
  // taken for a byte of a number.
  struct Case {
    const char* name;
    std::pair<int, int> at;  // entry, data
    Reply reply;
  } cases[] = {
      {"no reply to a first-number byte", {2, 0x8001}, Reply::none()},
      {"no-response value", {2, 0x8003}, Reply::number(65536)},
      {"transport error", {2, 0x8000}, Reply::number(65535)},
  };
  // The fault sits in entry 2 of four good ones, so entries 0 and 1 must survive and entry 3 must
  // not be reached.
  for (const Case& c : cases) {
    Table t;
    t.entries.assign(4, {1.0f, 1.0f});
    t.faults.push_back({c.at, c.reply});
    const Downloaded d = download(t);
    EXPECT_EQ(d.count.asInt(), 2) << c.name;  // the entries read before it
    EXPECT_EQ(d.result, (lorvex::SilkJumpResult{2, lorvex::SilkJumpEnd::NoAnswer})) << c.name;
    EXPECT_EQ(d.frequencies[1], 191.0) << c.name;
    // An entry with a byte missing is not stored at all, not even in part.
    EXPECT_FALSE(d.frequencies[2]) << c.name;
    EXPECT_EQ(d.console.size(), 1u) << c.name;
  }

  // No link at all: the first select brings no value.
  ScriptedLink closed(ScriptedLink::Unknown::NoReply);
  // Replies.none on the select itself, unlike the cases above, where the select succeeds and a
  // byte read fails. The end reason is NoLink instead of NoAnswer.
  closed.onWrite = [](int, int) { return ScriptedLink::Answer{Reply::none()}; };
  Parameters p;
  lorvex::SilkJumpOptions quiet;
  quiet.console = [](const std::string&) {};
  EXPECT_EQ(lorvex::SilkJumpDownload(closed, p, quiet), (lorvex::SilkJumpResult{0, lorvex::SilkJumpEnd::NoLink}));
  EXPECT_EQ(p.Get_Parameter(keys::SilkJump_Count).asInt(), 0);
  // One unanswered select is enough to give up; no byte read and no second try follow.
  EXPECT_EQ(closed.log.size(), 1u);
}

// The 190.0 in second place is sent with a first number of 0, so this also shows that the
// simulated laser and the download agree on how such an entry differs from the end. All four
// values are exact in binary, which allows the comparison without a tolerance.
TEST(SilkJumpDownload, ReadsTheSimulatedLasersTable) {
  sim::LaserModel laser;
  laser.setJumpTable({193.5, 190.0, 196.0, 191.5});
  lorvex::testing::SimLaserLink link(laser);
  Parameters p;
  lorvex::SilkJumpDownload(link, p);
  EXPECT_EQ(p.Get_Parameter(keys::SilkJump_Count).asInt(), 4);
  const double expected[] = {193.5, 190.0, 196.0, 191.5};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(p.Get_Parameter(lorvex::silkJumpFrequencyKey(n)).asNumber(), expected[n]);
}

// ------------------------------------------------------------------ the tab's rules

TEST(SilkJumpEntries, OnlyWholeNumbersInRange) {
  // A channel count may be 1 to 32767; a start or jump channel 0 to 16383. The upper bound of the
  // channels comes from the select command: 0x4000 + 16383 is 0x7FFF, and one more would be
  // 0x8000, the command that reads byte 0. Blanks around the number and a plus sign are accepted;
  // a decimal point, an exponent or a number too large for the type is not.
  struct Case {
    const char* text;
    std::optional<int> count, start, jump;
  } cases[] = {
      {"10", 10, 10, 10},
      {" 7 ", 7, 7, 7},
      {"+3", 3, 3, 3},
      {"0", std::nullopt, 0, 0},  // writing 0 would stop, not calibrate
      {"-1", std::nullopt, std::nullopt, std::nullopt},
      {"7.0", std::nullopt, std::nullopt, std::nullopt},
      {"7.5", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt, std::nullopt},
      {"16383", 16383, 16383, 16383},
      {"16384", 16384, std::nullopt, std::nullopt},  // 0x4000 + n must stay a selection
      {"32767", 32767, std::nullopt, std::nullopt},
      {"32768", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session::channelCountEntry(c.text), c.count) << '"' << c.text << '"';
    EXPECT_EQ(session::startChannelEntry(c.text), c.start) << '"' << c.text << '"';
    EXPECT_EQ(session::jumpChannelEntry(c.text), c.jump) << '"' << c.text << '"';
  }
  // The bits below 0x8000 hold the channel counted from 0, so 0x8003 is shown as channel 4.
  EXPECT_EQ(session::calibrationProgress(0x8003, 10), "Calibrating channel 4 / 10");
  EXPECT_EQ(session::calibrationProgress(0x8000, 1), "Calibrating channel 1 / 1");
}

// Steps of 0.125 THz are exact in binary, so the expected texts have no rounding in them. Entry 20
// is 191.5 + 2.5 = 194.
void storeTable(Parameters& p, int count) {
  for (int n = 0; n < count; ++n) p.Add_Parameter(lorvex::silkJumpFrequencyKey(n), 191.5 + 0.125 * n);
  p.Add_Parameter(keys::SilkJump_Count, count);
}

using V = session::Visibility;

// The screen has ten rows. From channel 20 of 25 only five are left, and the other five come back
// blank so that texts of an earlier start channel do not stay on the screen.
TEST(SilkJumpStatus, RowsFromTheStartChannel) {
  Parameters p;
  storeTable(p, 25);
  // The braces describe the screen as it is now: the status text, the channel in the first row,
  // and the text of the start entry.
  const session::SilkJumpScreen s = session::silkJumpTable(p, {session::kSilkJumpUnknown, "", "20"});
  EXPECT_EQ(s.startRow, V::Shown);
  EXPECT_EQ(s.status, "Verified number of channels 25");
  ASSERT_TRUE(s.rows);
  const char* frequencies[] = {"194.000000", "194.125000", "194.250000", "194.375000", "194.500000"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ((*s.rows)[static_cast<std::size_t>(i)],
              (session::SilkJumpRow{"channel " + std::to_string(20 + i), frequencies[i]}));
  for (int i = 5; i < 10; ++i) EXPECT_EQ((*s.rows)[static_cast<std::size_t>(i)], session::SilkJumpRow{}) << i;
}

// The function keeps no state. It compares what the screen shows with what the store asks for, and
// returns rows and status only when they differ. Start 4 over a first row of "channel 3" redraws;
// start 3 does not.
TEST(SilkJumpStatus, WhenTheTableAndStartRowChange) {
  const std::array<session::SilkJumpRow, 10> blank{};
  struct Case {
    const char* name;
    std::optional<int> count;  // none: no table known
    session::SilkJumpShown shown;
    // With up to ten entries all fit on the screen, so the start row is left as it is; from eleven
    // on it is shown. Only a missing table hides it.
    V startRow;
    bool redraw;
  } cases[] = {
      {"no table: start row hidden, rows blank", std::nullopt, {"Downloading", "channel 0", "0"}, V::Hidden, false},
      {"count 5 keeps the start row", 5, {session::kSilkJumpUnknown, "", "0"}, V::Keep, true},
      {"count 10 keeps it too", 10, {"Verified number of channels 10", "channel 0", "0"}, V::Keep, false},
      {"count 11 shows it", 11, {"Verified number of channels 11", "channel 0", "0"}, V::Shown, false},
      {"drawn already", 25, {"Verified number of channels 25", "channel 3", "3"}, V::Shown, false},
      {"start moved", 25, {"Verified number of channels 25", "channel 3", "4"}, V::Shown, true},
      {"status unknown", 25, {session::kSilkJumpUnknown, "channel 3", "3"}, V::Shown, true},
      {"count grew while downloading", 25, {"Verified number of channels 24", "channel 0", "0"}, V::Shown, true},
      {"after a download", 25, {"Download completed", "channel 0", "0"}, V::Shown, true},
      // Not a channel number: the rows stay as they are, the loop goes on.
      {"start not whole", 25, {session::kSilkJumpUnknown, "channel 3", "3.5"}, V::Shown, false},
      {"start negative", 25, {session::kSilkJumpUnknown, "channel 3", "-1"}, V::Shown, false},
  };
  for (const Case& c : cases) {
    Parameters p;
    // Without a count the key is left out of the store altogether, which is not the same as a
    // table of 0 entries.
    if (c.count) storeTable(p, *c.count);
    const session::SilkJumpScreen s = session::silkJumpTable(p, c.shown);
    EXPECT_EQ(s.startRow, c.startRow) << c.name;
    // Rows are blanked but the status stays unset, so a text such as "Downloading" is not
    // overwritten before the first count arrives.
    if (!c.count) {
      EXPECT_EQ(s.rows, blank) << c.name;
      EXPECT_FALSE(s.status) << c.name;
    } else {
      // Rows and status come together or not at all; the status text is what tells the next pass
      // that the rows are up to date.
      EXPECT_EQ(s.rows.has_value(), c.redraw) << c.name;
      EXPECT_EQ(s.status.has_value(), c.redraw) << c.name;
    }
  }
}

// The jump row needs three things: a count above 0, exactly 8 in the first reading of register 50,
// and mode 2. The calibration row depends on the second reading of register 50 alone and needs
// exactly 0. A reading without a value therefore hides both rows, as does 9.
TEST(SilkJumpStatus, JumpRowOnlyOnInHushModeAndCalibrationRowOnlyOff) {
  // Hides the constant of the same name above, which is for frequencies.
  const std::optional<long> none;
  struct Case {
    const char* name;
    std::optional<double> count;
    // Register 50 is read twice in a pass, and each reading decides its own row.
    std::optional<long> resena, mode, resenaAgain;
    V jump, calibration;
  } cases[] = {
      {"on, hush, table", 3, 8, 2, 8, V::Shown, V::Hidden},
      {"on, hush, empty table", 0, 8, 2, 8, V::Hidden, V::Hidden},
      {"on, normal mode", 3, 8, 0, 8, V::Hidden, V::Hidden},
      {"mode 1 is not hush here", 3, 8, 1, 8, V::Hidden, V::Hidden},
      {"other bits on 50", 3, 9, 2, 9, V::Hidden, V::Hidden},
      {"no table", std::nullopt, none, none, 0, V::Hidden, V::Shown},
      {"off", 3, 0, none, 0, V::Hidden, V::Shown},
      {"no link", 3, none, none, none, V::Hidden, V::Hidden},
      {"no-response value", 3, 65536, none, 65536, V::Hidden, V::Hidden},
  };
  for (const Case& c : cases) {
    session::SilkJumpScreen s;
    session::silkJumpButtons(s, c.count, c.resena, c.mode, c.resenaAgain);
    EXPECT_EQ(s.jumpRow, c.jump) << c.name;
    EXPECT_EQ(s.calibrationRow, c.calibration) << c.name;
  }
}

// The guards come before any request: without Connected, or with Interupts false, a pass returns a
// screen that changes nothing and leaves the link alone.
TEST(SilkJumpStatus, APassReadsOnlyWhileConnectedAndInterruptible) {
  ScriptedLink link(ScriptedLink::Unknown::NoReply);
  link.set(lorvex::REG_Resena, 8);
  link.set(lorvex::REG_Mode, 2);
  Parameters p;
  storeTable(p, 3);
  const session::SilkJumpShown shown{session::kSilkJumpUnknown, "", "0"};

  // Connected has not been stored yet, and an absent key counts as not connected.
  EXPECT_EQ(session::silkJumpPass(link, p, shown), session::SilkJumpScreen{});
  p.Add_Parameter(keys::Connected, true);
  p.Add_Parameter(keys::Interupts, false);
  EXPECT_EQ(session::silkJumpPass(link, p, shown), session::SilkJumpScreen{});
  EXPECT_TRUE(link.log.empty());

  p.Add_Parameter(keys::Interupts, true);
  const session::SilkJumpScreen s = session::silkJumpPass(link, p, shown);
  EXPECT_EQ(s.jumpRow, V::Shown);
  EXPECT_EQ(s.calibrationRow, V::Hidden);
  // Register 50, the mode, then register 50 again. The count comes from the store and costs no
  // request.
  EXPECT_EQ(link.requested(), (std::vector<std::pair<int, int>>{{0x32, 0}, {0x90, 0}, {0x32, 0}}));
}

// ------------------------------------------------------------------ the actions

// The actions' reports as events: "status: TEXT", "calibrating" (Stop Calibrate shown,
// Download again hidden), "idle" (the reverse) and "hide stop".
class RecordingView {
 public:
  // Turns one screen into at most two events, the status first. Hiding Stop Calibrate gets an
  // event of its own only when Download again is left as it is; otherwise it is already covered by
  // "calibrating" or "idle".
  void record(const session::SilkJumpScreen& s) {
    if (s.status) add("status: " + *s.status);
    if (s.downloadAgain != V::Keep) add(s.downloadAgain == V::Hidden ? "calibrating" : "idle");
    else if (s.stopCalibrate == V::Hidden) add("hide stop");
  }
  // Returns a copy made under the lock, because a worker thread may add events while the test
  // looks at them.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Searches a copy and takes no lock itself; locking here as well would deadlock, since events()
  // locks the same non-recursive mutex.
  bool has(const std::string& e) const {
    const auto all = events();
    return std::find(all.begin(), all.end(), e) != all.end();
  }

 private:
  void add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// The actions with everything they refer to. The link belongs to the caller and must outlive this
// struct.
struct Actions {
  explicit Actions(lorvex::RegisterLink& link)
      : actions(link, p, pause, workers, [this](const session::SilkJumpScreen& s) { view.record(s); }, {1ms}) {
    // A calibration stops following the laser when Connected is not true, so the tests start from
    // a connected store.
    p.Add_Parameter(keys::Connected, true);
  }
  // Declared ahead of the pause, which is built from it.
  Parameters p;
  lorvex::PollingPause pause{p};
  RecordingView view;
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup workers{threads};
  // Must stay the last member: it is built from references to the ones above, and is destroyed
  // before them.
  session::SilkJumpActions actions;
};

// A jump is two writes to register 208: 0x4000 + 7 = 16391 selects the channel, then 1 performs
// the jump. In the other order the laser would jump with the earlier selection.
TEST(SilkJumpActions, JumpSelectsThenJumps) {
  ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
  Actions a(link);
  EXPECT_TRUE(a.actions.jump("7"));
  EXPECT_FALSE(a.actions.jump("7.5"));
  EXPECT_FALSE(a.actions.jump("x"));
  const auto w = link.writes();
  // Exactly two, so the texts "7.5" and "x" have sent nothing.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(std::pair(w[0].reg, w[0].data), std::pair(208, 16391));
  EXPECT_EQ(std::pair(w[1].reg, w[1].data), std::pair(208, 1));
}

// calibrate() does the whole run before it returns: it switches the laser over, starts the
// calibration, follows the progress register until it reads 0, and then downloads the new table.
// That is why the events can be checked right after the call.
TEST(SilkJumpActions, CalibrateFollowsProgressToTheDownload) {
  ScriptedLink link(ScriptedLink::Unknown::ReadsZero);  // the table reads as ended at once
  // Channel 4, channel 8, then 0 for finished.
  std::vector<long> progress = {0x8003, 0x8007, 0};
  std::size_t next = 0;
  Actions a(link);
  bool doNotTestWhileRunning = false;
  link.onRead = [&](int reg, int) {
    if (reg != lorvex::REG_Sjumpcal) return ScriptedLink::Answer{Reply::number(0)};
    // Noted during the progress reads, since the flag is set only for the time of the calibration
    // and can't be seen afterwards.
    doNotTestWhileRunning = a.p.Get_Parameter(keys::DoNotTest).isTrue();
    // The index stops at the last element, so further reads keep getting 0.
    return ScriptedLink::Answer{Reply::number(progress[std::min(next++, progress.size() - 1)])};
  };
  // A count from an earlier table, which the download must replace.
  a.p.Add_Parameter(keys::SilkJump_Count, 4);

  EXPECT_EQ(a.actions.calibrate(" 10 "), session::CalibrateStart::Done);
  std::vector<std::pair<int, int>> writes;
  // Register 208 carries the selects of the download; leaving them out keeps the calibration's own
  // writes.
  for (const auto& w : link.writes())
    if (w.reg != lorvex::REG_Sjumpenable) writes.emplace_back(w.reg, w.data);
  // The order is part of the check: mode 0 and register 50 to 0 come first, and only then does the
  // count written to register 210 start the calibration.
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{144, 0}, {50, 0}, {210, 10}}));
  // "idle" comes after the download, not after the calibration, so Download again stays hidden
  // while the table is still being read.
  EXPECT_EQ(a.view.events(), (std::vector<std::string>{
                                 "status: Start Calibrate",
                                 "calibrating",
                                 "status: Calibrating channel 4 / 10",
                                 "status: Calibrating channel 8 / 10",
                                 "status: Completed calibration",
                                 "status: Downloading",
                                 "status: Download completed",
                                 "idle",
                             }));
  EXPECT_TRUE(doNotTestWhileRunning);
  EXPECT_FALSE(a.p.Get_Parameter(keys::DoNotTest).isTrue());
  EXPECT_EQ(a.p.Get_Parameter(keys::SilkJump_Count).asInt(), 0);  // the new (empty) table
  EXPECT_FALSE(a.actions.calibrating());
}

// The text is checked before anything else happens: no request, no event, and the table known so
// far keeps its count. "0" belongs here because written to register 210 it would mean stop.
TEST(SilkJumpActions, ACountThatIsNotWholeStartsNothing) {
  ScriptedLink link(ScriptedLink::Unknown::ReadsZero);
  Actions a(link);
  a.p.Add_Parameter(keys::SilkJump_Count, 4);
  for (const char* text : {"10.5", "", "ten", "0", "-3"})
    EXPECT_EQ(a.actions.calibrate(text), session::CalibrateStart::NotWhole) << text;
  EXPECT_TRUE(link.log.empty());
  EXPECT_TRUE(a.view.events().empty());
  EXPECT_EQ(a.p.Get_Parameter(keys::SilkJump_Count).asInt(), 4);
}

// Against the simulated laser, whose calibration only a stop ends here.
TEST(SilkJumpActions, StopEndsTheCalibrationThroughItsNormalEnd) {
  sim::LaserConfig cfg;
  // With an hour per channel the calibration can't finish within the test and stays at its first
  // channel.
  cfg.calibratePace = std::chrono::hours(1);
  sim::LaserModel laser(cfg);
  lorvex::testing::SimLaserLink link(laser);
  Actions a(link);

  std::optional<session::CalibrateStart> first;
  // calibrate() blocks until the calibration has ended, so it needs a thread of its own. Its
  // result is read only after the join.
  std::thread worker([&] { first = a.actions.calibrate("10"); });
  // Wait until the progress is being followed; a stop before that would not test the running case.
  ASSERT_TRUE(waitUntil([&] { return a.view.has("status: Calibrating channel 1 / 10"); }));

  EXPECT_EQ(a.actions.calibrate("5"), session::CalibrateStart::AlreadyRunning);
  // Marks where the writes of the start end, so that those of the stop can be looked at alone.
  const auto before = link.writes().size();
  // Only writes to the laser and hides the button. The worker sees the progress register go to 0
  // and goes on as after a complete calibration.
  a.actions.calibratestop();
  // The worker may begin its download (register 208) in between.
  std::vector<std::pair<int, int>> stopWrites;
  const auto w = link.writes();
  for (auto it = w.begin() + static_cast<std::ptrdiff_t>(before); it != w.end(); ++it)
    if (it->first != lorvex::REG_Sjumpenable) stopWrites.push_back(*it);
  // Stopping comes first, with 0 to register 210; mode and register 50 are set to 0 afterwards,
  // the same values the start uses.
  EXPECT_EQ(stopWrites, (std::vector<std::pair<int, int>>{{210, 0}, {144, 0}, {50, 0}}));

  ASSERT_TRUE(waitUntil([&] { return !a.actions.calibrating(); }));
  worker.join();
  EXPECT_EQ(first, session::CalibrateStart::Done);
  const auto events = a.view.events();
  // The last four events are the normal end, download included, although the calibration was cut
  // short.
  const std::vector<std::string> end(events.end() - 4, events.end());
  EXPECT_EQ(end, (std::vector<std::string>{"status: Completed calibration", "status: Downloading",
                                           "status: Download completed", "idle"}));
  // Sent by the stop itself: Stop Calibrate goes at once, while Download again waits for the
  // worker's "idle".
  EXPECT_TRUE(a.view.has("hide stop"));
  // None of the ten channels was done.
  EXPECT_EQ(a.p.Get_Parameter(keys::SilkJump_Count).asInt(), 0);
}

// Two ways out of the wait that do not come from the laser, which goes on calibrating in both.
// Either must release DoNotTest and bring the buttons back, or the tab would stay in its
// calibrating state.
TEST(SilkJumpActions, CalibrationWaitEndsOnTheConsolesStopOrAClosedLink) {
  for (const bool closeLink : {false, true}) {
    sim::LaserConfig cfg;
    cfg.calibratePace = std::chrono::hours(1);
    sim::LaserModel laser(cfg);
    lorvex::testing::SimLaserLink link(laser);
    Actions a(link);
    std::thread worker([&] { a.actions.calibrate("3"); });
    ASSERT_TRUE(waitUntil([&] { return a.view.has("status: Calibrating channel 1 / 3"); }));
    // Only the stored flag changes and the simulated link still answers, so it is the flag that
    // ends the wait here.
    if (closeLink) a.p.Add_Parameter(keys::Connected, false);
    else a.workers.stop();
    ASSERT_TRUE(waitUntil([&] { return !a.actions.calibrating(); }));
    worker.join();
    EXPECT_FALSE(a.p.Get_Parameter(keys::DoNotTest).isTrue()) << closeLink;
    EXPECT_EQ(a.view.events().back(), "idle") << closeLink;
    // The reason is given for a closed link only; a stop of the workers ends without this text.
    EXPECT_EQ(a.view.has("status: Calibration not followed: link closed"), closeLink);
  }
}

// A table laser whose download stops at `step` (entry 2's first byte) until let go, so
// that presses land while it runs.
struct TableLaser {
  ScriptedLink link{ScriptedLink::Unknown::NoReply};
  Table table;
  Parameters selects;  // where the table notes the count at each select (unused here)
  // Joins the two threads: the download waits in it until the test calls open().
  lorvex::testing::Step step;
  // Set by a test before it starts the download that is to be held.
  bool blocking = false;

  // The first numbers are 1.00, 1.01, 1.02 and so on, each different, so bytes of two entries
  // mixed up would show in the frequencies.
  explicit TableLaser(int entries) {
    for (int n = 0; n < entries; ++n) table.entries.push_back({1.0f + 0.01f * static_cast<float>(n), 1.0f});
    table.attach(link, selects);
    // The table's handler is copied into the capture before link.onRead is replaced, and is called
    // for whatever is not handled here. Calling link.onRead from inside instead would recurse
    // without end.
    link.onRead = [this, read = link.onRead](int reg, int data) {
      // A calibration would end at once (and not hold up a test that finds it started).
      if (reg == lorvex::REG_Sjumpcal) return ScriptedLink::Answer{Reply::number(0)};
      // Entries 0 and 1 are complete at this point and entry 2 is selected but has no byte yet.
      if (blocking && table.selected == 2 && data == lorvex::SJUMP_BYTE) {
        blocking = false;  // only the first download stops here
        step.reach();
      }
      return read(reg, data);
    };
  }
};

// One download is held in the middle while a second one and a calibration are tried. Both must be
// refused without a request, because a select from either would make the running download read the
// bytes of another entry.
TEST(SilkJumpActions, ASecondDownloadOrACalibrationIsRefusedWhileOneRuns) {
  TableLaser laser(120);
  Actions a(laser.link);
  session::SilkJumpActions& actions = a.actions;
  laser.blocking = true;

  std::optional<session::DownloadOutcome> first;
  std::thread worker([&] { first = actions.download(); });
  // From here to open() the worker is parked inside a read, so the request count and the store
  // don't change under the test.
  ASSERT_TRUE(laser.step.waitReached());
  const std::size_t requests = laser.link.log.size();
  EXPECT_EQ(actions.download(), session::DownloadOutcome::AlreadyRunning);
  EXPECT_EQ(actions.calibrate("10"), session::CalibrateStart::DownloadRunning);
  EXPECT_EQ(laser.link.log.size(), requests);  // neither sent anything
  const std::string refused = std::string("status: ") + session::kDownloadRunningText;
  EXPECT_EQ(a.view.events().back(), refused);
  // The status loop keeps the refusal in the count's place while the rows grow.
  const std::string held = actions.heldStatus();
  EXPECT_EQ(held, session::kDownloadRunningText);
  // The last number is the count the shown rows were drawn for. It is 0 against a stored count of
  // 1, so the rows are redrawn, while the status remains the refusal instead of a count.
  const session::SilkJumpScreen grown = session::silkJumpTable(a.p, {held, "channel 0", "0", 0.0}, held);
  EXPECT_EQ(grown.status, held);
  EXPECT_EQ(grown.rowsFor, 1.0);  // entries 0 and 1 read, the count one behind
  // With rows already drawn for a count of 1, the next pass has nothing to do.
  EXPECT_FALSE(session::silkJumpTable(a.p, {held, "channel 0", "0", 1.0}, held).rows);
  // Must come before the join, which would otherwise wait for a download that can't go on.
  laser.step.open();
  worker.join();

  EXPECT_EQ(first, session::DownloadOutcome::Completed);
  EXPECT_EQ(a.view.events().back(), "status: Download completed");
  // A download that completes withdraws the held refusal, so the status loop shows the count
  // again.
  EXPECT_EQ(actions.heldStatus(), "");
  EXPECT_EQ(a.p.Get_Parameter(keys::SilkJump_Count).asInt(), 120);
  for (int n = 0; n < 120; ++n)  // no entry mixed with another's bytes
    EXPECT_EQ(a.p.Get_Parameter(lorvex::silkJumpFrequencyKey(n)).asNumber(),
              190.0 + static_cast<double>(1.0f + 0.01f * static_cast<float>(n)))
        << n;
}

// The other direction of the refusal: the calibration owns the register until its own download is
// over.
TEST(SilkJumpActions, ADownloadDuringACalibrationIsRefused) {
  sim::LaserConfig cfg;
  cfg.calibratePace = std::chrono::hours(1);
  sim::LaserModel laser(cfg);
  lorvex::testing::SimLaserLink link(laser);
  Actions a(link);
  std::thread worker([&] { a.actions.calibrate("3"); });
  ASSERT_TRUE(waitUntil([&] { return a.view.has("status: Calibrating channel 1 / 3"); }));
  // Writes are counted, not all requests, because the calibration keeps reading its progress in
  // the meantime.
  const auto writes = link.writes().size();
  EXPECT_EQ(a.actions.download(), session::DownloadOutcome::CalibrationRunning);
  EXPECT_EQ(link.writes().size(), writes);
  EXPECT_EQ(a.view.events().back(), std::string("status: ") + session::kCalibrationRunningText);
  // Ends the wait for the calibration; without it the join would last as long as the simulated
  // calibration.
  a.workers.stop();
  worker.join();
}

// A download broken off by a request without a value says how far it got, against the
// last whole table's length when one is known; the status loop keeps saying so.
TEST(SilkJumpActions, ADownloadThatStopsEarlySaysHowManyEntriesItGot) {
  TableLaser laser(5);
  Actions a(laser.link);
  session::SilkJumpActions& actions = a.actions;
  // Sets the fault for the next download. With the second byte of entry 3 unanswered, entries 0 to
  // 2 are complete and the download reports 3. Clearing first keeps faults from adding up between
  // the cases.
  const auto silentAt3 = [&](bool silent) {
    laser.table.faults.clear();
    if (silent) laser.table.faults.push_back({{3, lorvex::SJUMP_BYTE + 1}, Reply::none()});
  };
  // The cases share one set of actions and depend on their order: the second downloads the whole
  // table, and only then is the length 5 known for the third to say "3 of 5".
  struct Case {
    const char* name;
    bool silent;
    session::DownloadOutcome outcome;
    const char* status;
  } cases[] = {
      {"no whole table known yet", true, session::DownloadOutcome::StoppedEarly,
       "Download stopped early: got 3 entries, table length not known (no answer from the laser)"},
      {"a whole table", false, session::DownloadOutcome::Completed, "Download completed"},
      {"against the whole table's length", true, session::DownloadOutcome::StoppedEarly,
       "Download stopped early: got 3 of 5 entries (no answer from the laser)"},
  };
  for (const Case& c : cases) {
    silentAt3(c.silent);
    EXPECT_EQ(actions.download(), c.outcome) << c.name;
    EXPECT_EQ(a.view.events().back(), std::string("status: ") + c.status) << c.name;
    // The store holds what did arrive, so a partial download leaves a usable count of 3 rather
    // than 0 or the earlier 5.
    EXPECT_EQ(a.p.Get_Parameter(keys::SilkJump_Count).asInt(), c.silent ? 3 : 5) << c.name;
    // The loop shows the text in the count's place, with the rows that did come.
    const std::string held = actions.heldStatus();
    // Held after an early stop and empty after a whole table, so the complete download in the
    // middle clears the text of the one before.
    EXPECT_EQ(held, c.silent ? c.status : "") << c.name;
    // The unknown status forces a redraw, which shows that the held text takes the place of the
    // count line but does not keep the rows back.
    const session::SilkJumpScreen s = session::silkJumpTable(a.p, {session::kSilkJumpUnknown, "", "0"}, held);
    EXPECT_EQ(s.status, c.silent ? c.status : "Verified number of channels 5") << c.name;
    ASSERT_TRUE(s.rows) << c.name;
    EXPECT_EQ((*s.rows)[2].channel, "channel 2") << c.name;
    // Entry 3 was broken off, so its row is blank, even in the last case, where the store still
    // has its frequency from the whole table: the count decides, not the key.
    EXPECT_EQ((*s.rows)[3].channel, c.silent ? "" : "channel 3") << c.name;
    // Once shown, the held text is not redrawn pass after pass.
    EXPECT_FALSE(session::silkJumpTable(a.p, {*s.status, "channel 0", "0", s.rowsFor}, held).status) << c.name;
  }
}

}  // namespace
