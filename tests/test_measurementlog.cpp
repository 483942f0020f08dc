#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "measurement/Measurementlog.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using lorvex::Measurementlog;
using lorvex::Parameters;
using namespace lorvex::testing;
using Entries = Measurementlog::Entries;
using std::nullopt;

namespace {

// A store with its own folder, parameters and console lines.
struct Store {
  // The parameters are added after log is built, which works because the log reads them later,
  // when it opens its file. A subfolder is not created here, so passing one gives a log folder
  // that does not exist.
  explicit Store(const std::string& subfolder = "")
      : log(p, subfolder.empty() ? dir.path() : dir.path() / subfolder, [this](const std::string& line) {
          std::lock_guard lock(m);
          lines.push_back(line);
        }) {
    p.Add_Parameter(lorvex::keys::Serial, "SN1");
    p.Add_Parameter(lorvex::keys::TimeStamp, "2024-3-5-9-7-2");
  }
  Entries series(const std::string& name) {
    const auto w = log.GetData(nullopt, nullopt, name);
    return w ? w->second : Entries{};
  }
  std::vector<double> times(const std::string& name) {
    const auto w = log.GetData(nullopt, nullopt, name);
    return w ? w->first : std::vector<double>{};
  }
  // Points at times 0, 1, ... with series "v" holding the time as value.
  void fill(int count) {
    for (int i = 0; i < count; ++i) log.AddData(i, {{"v", static_cast<double>(i)}});
  }

  // log is declared last because its constructor uses dir and p and its callback uses m and lines;
  // it is also destroyed first, while they still exist.
  TempDir dir;
  Parameters p;
  std::mutex m;
  std::vector<std::string> lines;
  Measurementlog log;
};

}  // namespace

TEST(Measurementlog, SeriesStayAsLongAsTheTimes) {
  Store s;
  for (int i = 0; i < 5; ++i) s.log.AddData(i, {{"a", 1.0 * i}});
  // A name first seen at the sixth point has five empties before its value.
  s.log.AddData(5, {{"b", 7.0}});
  EXPECT_EQ(s.series("b"), (Entries{nullopt, nullopt, nullopt, nullopt, nullopt, 7.0}));
  // The row lacked "a": its entry is empty, not the previous value.
  EXPECT_EQ(s.series("a"), (Entries{0.0, 1.0, 2.0, 3.0, 4.0, nullopt}));
  EXPECT_EQ(s.log.names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.log.pointCount(), 6u);
}

TEST(Measurementlog, UnknownNameOrEmptyStoreHasNoWindow) {
  Store s;
  EXPECT_FALSE(s.log.GetData(nullopt, nullopt, "v"));
  s.fill(3);
  EXPECT_FALSE(s.log.GetData(nullopt, nullopt, "V"));
  EXPECT_FALSE(s.log.GetData(nullopt, nullopt, "other"));
  s.log.Clear(true);
  EXPECT_FALSE(s.log.GetData(nullopt, nullopt, "v"));
}

// The window is half open: start 2.0 keeps time 2, while stop 3.0 drops time 3. Bounds that select
// nothing, even reversed ones such as 3.0 to 1.0, still give a window with empty lists, unlike an
// unknown name, which gives none.
TEST(Measurementlog, WindowHoldsStartUpToButNotStop) {
  Store s;
  s.fill(5);  // times 0..4
  struct Case {
    std::optional<double> start, stop;
    std::vector<double> times;
  } cases[] = {
      {nullopt, nullopt, {0, 1, 2, 3, 4}},
      {2.5, nullopt, {3, 4}},
      {2.0, nullopt, {2, 3, 4}},
      {10.0, nullopt, {}},
      {nullopt, 100.0, {0, 1, 2, 3, 4}},
      {nullopt, 3.0, {0, 1, 2}},
      {1.0, 3.5, {1, 2, 3}},
      {3.0, 1.0, {}},
      {-5.0, -1.0, {}},
  };
  for (const auto& c : cases) {
    const auto w = s.log.GetData(c.start, c.stop, "v");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->first, c.times) << c.start.value_or(-99) << " " << c.stop.value_or(-99);
    // Values here equal the times, so the two lists must agree entry by entry.
    ASSERT_EQ(w->second.size(), c.times.size());
    for (std::size_t i = 0; i < c.times.size(); ++i) EXPECT_EQ(w->second[i], c.times[i]);
  }
}

// Halving merges the oldest 1000 points into 500 pairs and leaves newer ones alone: 1001 points
// become 500 + 1 = 501, and 1002 become 500 + 2 = 502. Exactly 1000 points is still within the
// limit, so nothing is merged.
TEST(Measurementlog, MoreThanAThousandPointsAreHalvedOnceOnRead) {
  struct Case {
    int count;
    std::size_t after;
    int untouched;  // newest points kept as they were
  } cases[] = {{1001, 501, 1}, {1002, 502, 2}, {1000, 1000, 1000}};
  for (const auto& c : cases) {
    Store s;
    s.fill(c.count);
    const auto t = s.times("v");
    const auto v = s.series("v");
    ASSERT_EQ(t.size(), c.after) << c.count;
    ASSERT_EQ(s.log.pointCount(), c.after);
    const std::size_t pairs = c.after - c.untouched;
    for (std::size_t k = 0; k < pairs; ++k) {
      EXPECT_EQ(t[k], 2.0 * k);        // the older point's time
      EXPECT_EQ(v[k], 2.0 * k + 0.5);  // the mean
    }
    for (int j = 0; j < c.untouched; ++j) {
      const std::size_t k = pairs + j;
      const double original = c.count - c.untouched + j;
      EXPECT_EQ(t[k], original);
      EXPECT_EQ(v[k], original);
    }
    // Under the limit now: a second read changes nothing.
    EXPECT_EQ(s.times("v").size(), c.after);
  }
}

TEST(Measurementlog, HalvingKeepsTheLoneValueOfAPair) {
  Store s;
  // "a" only on the first of every four points, "b" only on the second: pairs (4k, 4k+1)
  // hold one value of each, pairs (4k+2, 4k+3) hold none.
  for (int i = 0; i < 1001; ++i) {
    Measurementlog::Row row;
    if (i % 4 == 0) row.emplace_back("a", 10.0 * i);
    if (i % 4 == 1) row.emplace_back("b", 10.0 * i);
    s.log.AddData(i, row);
  }
  const auto a = s.series("a");
  const auto b = s.series("b");
  ASSERT_EQ(a.size(), 501u);
  for (std::size_t k = 0; k < 500; ++k) {
    // Merged point k covers points 2k and 2k + 1. For k = 2 these are 4 and 5, so a holds 40 and b
    // holds 50: a value whose partner is empty is kept as it is, not averaged with zero.
    if (k % 2 == 0) {
      EXPECT_EQ(a[k], 20.0 * k) << k;
      EXPECT_EQ(b[k], 20.0 * k + 10.0) << k;
    } else {
      EXPECT_FALSE(a[k]) << k;
      EXPECT_FALSE(b[k]) << k;
    }
  }
  EXPECT_EQ(a[500], 10000.0);  // point 1000 carries "a"
  EXPECT_FALSE(b[500]);
}

TEST(Measurementlog, ClearKeepsTheNewestOrNothingButKeepsNames) {
  Store s;
  s.log.AddData(0, {{"a", 1.0}});
  s.log.Clear();
  EXPECT_EQ(s.series("a"), (Entries{1.0}));

  // Clear() keeps the newest row, not the newest value of each series: b had 2.0 at time 1, but
  // the row kept is time 2, where b is empty.
  s.log.AddData(1, {{"b", 2.0}});
  s.log.AddData(2, {{"a", 3.0}});
  s.log.Clear();
  EXPECT_EQ(s.times("a"), (std::vector<double>{2}));
  EXPECT_EQ(s.series("a"), (Entries{3.0}));
  EXPECT_EQ(s.series("b"), (Entries{nullopt}));

  s.log.Clear(true);
  EXPECT_EQ(s.log.pointCount(), 0u);
  EXPECT_EQ(s.log.names(), (std::vector<std::string>{"a", "b"}));
  s.log.AddData(3, {{"b", 4.0}});
  EXPECT_EQ(s.series("a"), (Entries{nullopt}));
  EXPECT_EQ(s.series("b"), (Entries{4.0}));
}

TEST(Measurementlog, RowFormat) {
  EXPECT_EQ(Measurementlog::formatRow(12.3456, {{"Runtime", 12.345}, {"power(dBm)", 10.0}, {"NOP", 0.0}}),
            "\nTimestamp = 12.346 Runtime = 12.345 power(dBm) = 10.000 NOP = 0.000 ");
  EXPECT_EQ(Measurementlog::formatRow(0.0, {}), "\nTimestamp = 0.000 ");
  // Rounding keeps the sign, so -0.0004 prints as -0.000. The value -1.2345 prints as -1.234
  // because the nearest double lies just short of the halfway point.
  EXPECT_EQ(Measurementlog::formatRow(1.0, {{"x", -0.0004}, {"y", -1.2345}}),
            "\nTimestamp = 1.000 x = -0.000 y = -1.234 ");
}

// A reading without an answer keeps its pair, so every line still names every column,
// but its value is no number: a reader that parses numbers gets NaN, never a reading.
TEST(Measurementlog, AReadingWithoutAnAnswerIsStoredEmptyAndLoggedAsNan) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Measurementlog::formatRow(2.5, {{"Runtime", 2.0}, {"power(dBm)", none}, {"NOP", -none}}),
            "\nTimestamp = 2.500 Runtime = 2.000 power(dBm) = nan NOP = nan ");
  Store s;
  s.log.AddData(1, {{"power(dBm)", 10.0}});
  s.log.AddData(2, {{"power(dBm)", none}});
  s.log.AddData(3, {{"power(dBm)", 11.0}});
  EXPECT_EQ(s.series("power(dBm)"), (Entries{10.0, nullopt, 11.0}));
}

TEST(Measurementlog, FileOnlyOnceAllowedAndWrittenByteForByte) {
  Store s;
  s.log.OpenLog();  // not allowed yet: nothing, and no later open is spoilt
  s.log.AddData(0.5, {{"a", 1.0}});
  EXPECT_TRUE(std::filesystem::is_empty(s.dir.path()));
  EXPECT_TRUE(s.log.filePath().empty());

  // Allowing alone creates no file; the next AddData does. The row at 0.5 came earlier and never
  // reaches the file.
  s.log.AllowLog();
  EXPECT_TRUE(std::filesystem::is_empty(s.dir.path()));
  s.log.AddData(1.25, {{"Runtime", 1.0}, {"power(dBm)", -10.0}});
  s.log.AddData(2.0006, {{"NOP", 3.0}});
  const auto path = s.dir.path() / "DATA_SN1_2024-3-5-9-7-2.txt";
  ASSERT_EQ(s.log.filePath(), path);
  s.log.flush();
  EXPECT_EQ(readFile(path),
            "\nTimestamp = 1.250 Runtime = 1.000 power(dBm) = -10.000 "
            "\nTimestamp = 2.001 NOP = 3.000 ");
  // Opened once per run: a later identity keeps writing into the same file.
  s.p.Add_Parameter(lorvex::keys::Serial, "OTHER");
  s.log.OpenLog();
  s.log.AddData(3, {});
  EXPECT_EQ(s.log.filePath(), path);
  EXPECT_TRUE(s.lines.empty());
}

// The serial becomes part of the file name, so separators, dots and control characters in it must
// neither move the file out of the folder nor stop it from being created.
TEST(Measurementlog, HostileSerialStaysInTheLogFolder) {
  const char* serials[] = {"../../etc/passwd", "a/b\\c", "..", "x\x01y\nz", " .. "};
  for (const char* serial : serials) {
    Store s;
    s.p.Add_Parameter(lorvex::keys::Serial, serial);
    s.log.AllowLog();
    s.log.AddData(0, {{"a", 1.0}});
    const auto path = s.log.filePath();
    ASSERT_FALSE(path.empty()) << serial;
    EXPECT_EQ(path.parent_path(), s.dir.path()) << serial;
    EXPECT_EQ(path.filename().string().find(".."), std::string::npos) << serial;
    EXPECT_TRUE(std::filesystem::exists(path)) << serial;
  }
}

TEST(Measurementlog, UncreatableFileIsReportedOnceAndRowsAreStillStored) {
  Store s("missing/folder");
  s.log.AllowLog();
  for (int i = 0; i < 10; ++i) s.log.AddData(i, {{"a", 1.0 * i}});
  s.log.OpenLog();
  EXPECT_EQ(s.log.pointCount(), 10u);
  EXPECT_EQ(s.series("a").back(), 9.0);
  // Ten rows and an explicit OpenLog all meet the missing folder, yet there is only one console
  // line, so a failed open is not reported again for each row.
  ASSERT_EQ(s.lines.size(), 1u);
  const std::string expectedPath = (s.dir.path() / "missing/folder" / "DATA_SN1_2024-3-5-9-7-2.txt").string();
  EXPECT_NE(s.lines[0].find(expectedPath), std::string::npos) << s.lines[0];
  EXPECT_NE(s.lines[0].find("data log"), std::string::npos) << s.lines[0];
  EXPECT_TRUE(s.log.filePath().empty());
}
