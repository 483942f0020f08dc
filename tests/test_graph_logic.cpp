// What the Graph tab shows, without a window: the axis rules, the frame drawn from a
// window of the series store, the value texts, the display configurations, the
// look-back options and the radio buttons' window of rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measurement/Measurementlog.h"
#include "session/GraphLogic.h"

using namespace lorvex::session::graph;
using lorvex::Measurementlog;

namespace {

// Checks pure functions that turn measurement data into what a graph shows, using fixed inputs and
// no window, clock or device. The configuration functions supply rows holding a step, a span and
// limits; `yAxisRange` uses these together with the data's minimum and maximum, while `xAxisRange`
// takes its step from a look-back option. `buildFrame` combines both axes with the points to draw.
// The remaining tests pin down row order and selection arithmetic, because rows are addressed by
// index. Most tests loop over a table of cases, and the failure message names the case.
const DisplayRow kPower = laserConfiguration()[0];
// Indexes follow the order checked in the Laser test below: reordering the configuration would
// silently give these cases another row's limits.
const DisplayRow kCurrent = laserConfiguration()[3];
const DisplayRow kAmbient = laserConfiguration()[1];
const DisplayRow kArrayPower = analogArrayConfiguration(0)[0];

// Times and values are parallel: entry i of one belongs to entry i of the other, and an empty
// optional marks a time without a reading.
Measurementlog::Window window(std::vector<double> times, std::vector<std::optional<double>> values) {
  return {std::move(times), std::move(values)};
}

// ---- axis rules ----

struct YCase {
  const char* what;
  DisplayRow row;
  double min, max;
  // Compared exactly, without a tolerance.
  AxisRange expected;
};

// The limits round toward zero to a step, with one step added at the top, then both ends move out
// a step at a time until the span is reached. With step 0.5 and span 3, -20..-19.9 becomes
// -20..-19, grows to -21..-18, and the lower end is then clamped to -20.
TEST(GraphAxisRules, YAxis) {
  const YCase cases[] = {
      {"power constant at -12.3 dBm: -12.0..-11.5 widened three times", kPower, -12.3, -12.3, {-13.5, -10.0}},
      {"laser current constant at 0 mA: 0..5 widened to -10..15, clamped", kCurrent, 0, 0, {0, 15}},
      {"ambient 25.07 C: 25..26 widened twice by 1", kAmbient, 25.07, 25.07, {23, 28}},
      {"a range already wider than the span stays", kPower, 1.2, 9.9, {1.0, 10.0}},
      {"clamped at the lowest power", kPower, -20, -19.9, {-20, -18.0}},
      {"values wholly above highest stay visible", kPower, 25, 25, {23.5, 27.0}},
      // Truncation toward zero starts the axis above a negative minimum; the axis must
      // still reach down to the line.
      {"array power constant at -8.14 dBm: -5..0 reaches down to -10", kArrayPower, -8.14, -8.14, {-10, 0}},
      {"array power from -23.5 to -21.2: -20..-15, then down to -25", kArrayPower, -23.5, -21.2, {-25, -15}},
  };
  for (const auto& c : cases) EXPECT_EQ(yAxisRange(c.min, c.max, c.row), c.expected) << c.what;
}

// Both ends round down to a step and the upper one gains a further step, so the newest point never
// sits on the right edge: with step 10, 75.2 becomes 70, then 80.
TEST(GraphAxisRules, XAxis) {
  struct Case {
    double min, max, step;
    AxisRange expected;
  } cases[] = {
      {0, 0, 100, {0, 100}},        // a single point at 0 with "10 Minutes"
      {12.3, 75.2, 10, {10, 80}},   // "1 Minute"
      {0, 600, 100, {0, 700}},      // the newest point on a step
      {150, 3000, 600, {0, 3600}},  // "60 Minutes"
  };
  for (const auto& c : cases) EXPECT_EQ(xAxisRange(c.min, c.max, c.step), c.expected) << c.min << ".." << c.max;
}

// Intervals are round numbers that keep the tick count low: widths of 400 and 3.5 give 8 and 7
// intervals.
TEST(GraphAxisRules, TickIntervals) {
  EXPECT_EQ(tickInterval({0, 100}), 10);
  EXPECT_EQ(tickInterval({0, 400}), 50);
  EXPECT_EQ(tickInterval({-13.5, -10}), 0.5);
  EXPECT_EQ(tickInterval({0, 604800 * 2}), 200000);
}

TEST(GraphFrame, AMissingSeriesDrawsOnePointAtTheOrigin) {
  // The reset time of 42 must not shift the placeholder point, which would otherwise land at -42.
  const auto frame = buildFrame(std::nullopt, 42.0, kPower, lookBackAt(defaultLookBackIndex()));
  ASSERT_EQ(frame.points.size(), 1u);
  EXPECT_EQ(frame.points[0], std::make_pair(0.0, 0.0));
  EXPECT_EQ(*frame.x, (AxisRange{0, 100}));
  EXPECT_EQ(*frame.y, (AxisRange{-1.5, 2.0}));
  EXPECT_EQ(frame.measurement, "power(dBm)");
}

// Subtracting the reset time 10 turns the readings at 11 and 13 into 1 and 3; the gaps produce no
// point, not a zero.
TEST(GraphFrame, TimesStartAtTheResetTimeAndEmptyEntriesAreSkipped) {
  const auto frame =
      buildFrame(window({10, 11, 12, 13}, {std::nullopt, -12.3, std::nullopt, -12.3}), 10.0, kPower, lookBackAt(0));
  ASSERT_EQ(frame.points.size(), 2u);
  EXPECT_DOUBLE_EQ(frame.points[0].first, 1.0);
  EXPECT_DOUBLE_EQ(frame.points[1].first, 3.0);
  EXPECT_EQ(*frame.x, (AxisRange{0, 10}));
  EXPECT_EQ(*frame.y, (AxisRange{-13.5, -10.0}));
}

// An empty entry between two values is a time without a reading (the device did not
// answer): the line breaks there instead of bridging it or dropping to 0.
TEST(GraphFrame, AnEmptyEntryBreaksTheLine) {
  using Line = std::vector<std::pair<double, double>>;
  struct Case {
    const char* what;
    std::vector<std::optional<double>> values;
    std::vector<std::size_t> starts;
    std::vector<Line> lines;
  } cases[] = {
      {"no gap", {1, 2, 3, 4}, {0}, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}}},
      {"one gap", {1, 2, std::nullopt, 4}, {0, 2}, {{{0, 1}, {1, 2}}, {{3, 4}}}},
      {"a longer gap", {1, std::nullopt, std::nullopt, 4}, {0, 1}, {{{0, 1}}, {{3, 4}}}},
      {"empties at the ends are no gap", {std::nullopt, 2, 3, std::nullopt}, {0}, {{{1, 2}, {2, 3}}}},
      {"every other", {std::nullopt, 2, std::nullopt, 4}, {0, 1}, {{{1, 2}}, {{3, 4}}}},
      {"nothing to draw", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto frame = buildFrame(window({10, 11, 12, 13}, c.values), 10.0, kPower, lookBackAt(0));
    EXPECT_EQ(frame.lineStarts, c.starts) << c.what;
    EXPECT_EQ(frameLines(frame), c.lines) << c.what;
    for (const auto& [t, v] : frame.points) EXPECT_NE(v, 0.0) << c.what << " at " << t;
  }
  // The stand-in point of a series the store does not hold is one line.
  const auto standIn = buildFrame(std::nullopt, 0.0, kPower, lookBackAt(0));
  EXPECT_EQ(frameLines(standIn), (std::vector<Line>{{{0, 0}}}));
}

// Unlike a missing series, an existing one without readings gets no placeholder, and its unset
// axes tell the caller there is no range to apply.
TEST(GraphFrame, AWindowWithoutValuesSetsNoAxes) {
  const auto frame = buildFrame(window({}, {}), 0.0, kPower, lookBackAt(1));
  EXPECT_TRUE(frame.points.empty());
  EXPECT_FALSE(frame.x);
  EXPECT_FALSE(frame.y);
  const auto allEmpty = buildFrame(window({1, 2}, {std::nullopt, std::nullopt}), 0.0, kPower, lookBackAt(1));
  EXPECT_TRUE(allEmpty.points.empty());
}

TEST(GraphText, ValueLabelsAndCsv) {
  EXPECT_EQ(valueText(10.25, "dBm"), "10.25 dBm");
  EXPECT_EQ(valueText(0, "mA"), "0.00 mA");
  EXPECT_EQ(valueText(-12.345, "dBm"), "-12.35 dBm");
  // A reading without an answer.
  EXPECT_EQ(valueText(std::numeric_limits<double>::quiet_NaN(), "dBm"), "no reply");
  EXPECT_EQ(csvText("power(dBm)", {{0, -12.5}, {1.5, 3}}), "time(s),power(dBm)\n0,-12.5\n1.5,3\n");
}

// The axes say what they show: x counts seconds from the connection (or from RESET),
// y is the drawn row's quantity with its unit.
TEST(GraphFrame, TheAxesHaveTitles) {
  struct Case {
    DisplayRow row;
    TimeOrigin origin;
    const char* x;
    const char* y;
  } cases[] = {
      {kPower, TimeOrigin::Connect, "Time since connect (s)", "Output power (dBm)"},
      {kAmbient, TimeOrigin::Connect, "Time since connect (s)", "Ambient Temperature (\u00b0C)"},
      {kArrayPower, TimeOrigin::Reset, "Time since RESET (s)", "Power Ch0 (dBm)"},
      {icrConfiguration()[13], TimeOrigin::Connect, "Time since connect (s)", "TIA Current XI (mA)"},
  };
  for (const auto& c : cases) {
    for (const auto& data :
         {std::optional<Measurementlog::Window>(window({0, 1}, {1.0, 2.0})), std::optional<Measurementlog::Window>()}) {
      const auto frame = buildFrame(data, 0.0, c.row, lookBackAt(0), c.origin);
      EXPECT_EQ(frame.xTitle, c.x) << c.row.label;
      EXPECT_EQ(frame.yTitle, c.y) << c.row.label;
      EXPECT_EQ(frame.note, "") << c.row.label;
    }
  }
  // At start no connection has set the origin: it counts from the next one.
  EXPECT_EQ(buildFrame(std::nullopt, 0.0, kPower, lookBackAt(0)).xTitle, "Time since connect (s)");
}

// A class 40 board lacks photodiodes XIp, XQp, YIn and YQn and the TIA currents of XQ
// and YQ: the graph marks those rows instead of showing the 0.00 mA the board answers.
TEST(GraphConfiguration, ARowTheBoardLacksIsMarkedNotAValue) {
  const std::vector<int> lacking = {1, 3, 4, 6, 14, 16};
  struct Case {
    std::optional<long long> icrClass;
    std::vector<int> absent;
  } cases[] = {
      {40, lacking},
      {20, {}},            // every row
      {std::nullopt, {}},  // not known: every row
  };
  for (const auto& c : cases) {
    const auto rows = chooseConfiguration("ICR", 0, std::nullopt, c.icrClass).rows;
    ASSERT_EQ(rows.size(), 17u);
    for (int i = 0; i < 17; ++i) {
      const bool absent = std::find(c.absent.begin(), c.absent.end(), i) != c.absent.end();
      const auto& row = rows[static_cast<std::size_t>(i)];
      EXPECT_EQ(row.onBoard, !absent) << row.label;
      EXPECT_EQ(rowText(row, 0.0), absent ? "not on this board" : "0.00 " + row.unit) << row.label;
    }
  }
  // A lacking row draws nothing and says why; its axes stay within the row's limits.
  const DisplayRow xip = icrConfiguration(40)[1];
  const auto frame = buildFrame(window({0, 1}, {0.0, 0.0}), 0.0, xip, lookBackAt(0));
  EXPECT_TRUE(frame.points.empty());
  EXPECT_TRUE(frameLines(frame).empty());
  EXPECT_EQ(frame.note, "Photodiode XIp: not on this board");
  EXPECT_EQ(*frame.x, (AxisRange{0, 10}));
  EXPECT_EQ(*frame.y, (AxisRange{0, 0.5}));
  // Lasers and arrays have no such rows.
  for (const auto& row : chooseConfiguration("LXTR700", 0, std::nullopt, 40).rows) EXPECT_TRUE(row.onBoard);
}

TEST(GraphFrame, ADeviceWithoutTraceSaysSo) {
  const auto frame = noTraceFrame(lookBackAt(defaultLookBackIndex()));
  EXPECT_TRUE(frame.points.empty());
  EXPECT_EQ(frame.note, "No trace for an LXAM1xx: its power is shown on the LXAM1xx tab");
  EXPECT_EQ(*frame.x, (AxisRange{0, 100}));
}

// ---- configurations and the shown rows ----

TEST(GraphConfiguration, Laser) {
  const auto rows = laserConfiguration();
  ASSERT_EQ(rows.size(), 4u);
  const char* labels[] = {"Output power", "Ambient Temperature", "Laser Temperature", "Laser Current"};
  const char* names[] = {"power(dBm)", "ambienttemp(C)", "lasertemp(C)", "gaincurrent(mA)"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].label, labels[i]);
    EXPECT_EQ(rows[i].measurement, names[i]);
  }
  EXPECT_EQ(rows[1].unit, "\u00b0C");
}

// Positions matter here because a requested ICR channel is used directly as the row index.
TEST(GraphConfiguration, IcrHasSeventeenRowsInTheTraceOrder) {
  const auto rows = icrConfiguration();
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0].measurement, "photodiode_XIn(mA)");
  EXPECT_EQ(rows[8].label, "Photodiode Cath");
  EXPECT_EQ(rows[9].measurement, "peak_XI(V)");
  EXPECT_EQ(rows[13].label, "TIA Current XI");
  EXPECT_EQ(rows[16].measurement, "TIAcurrent_YQ(mA)");
  EXPECT_EQ(rows[0].span, 0.1);
  EXPECT_EQ(rows[9].highest, 5);
}

TEST(GraphConfiguration, ChoiceByDeviceType) {
  struct Case {
    std::string type;
    int ch;
    std::optional<int> chset;
    std::size_t rows;
    std::string firstLabel;
    // For the array this is relative to the first channel: `chset` 6 with `ch` 4 selects row 2.
    // Empty means the choice names no row.
    std::optional<int> selected;
  } cases[] = {
      {"LXTR700", 0, std::nullopt, 4, "Output power", std::nullopt},
      {"Generic", 5, 7, 4, "Output power", std::nullopt},  // a laser ignores ch and chset
      {"ICR", 0, std::nullopt, 17, "Photodiode XIn", std::nullopt},
      {"ICR", 0, 13, 17, "Photodiode XIn", 13},
      {"AnalogArray", 4, std::nullopt, 4, "Power Ch4", std::nullopt},
      {"AnalogArray", 4, 6, 4, "Power Ch4", 2},
  };
  for (const auto& c : cases) {
    const auto choice = chooseConfiguration(c.type, c.ch, c.chset);
    EXPECT_EQ(choice.rows.size(), c.rows) << c.type;
    EXPECT_EQ(choice.rows.front().label, c.firstLabel) << c.type;
    EXPECT_EQ(choice.selected, c.selected) << c.type;
  }
  const auto aa = analogArrayConfiguration(4);
  // Row 3 counts from channel 4, hence channel 7.
  EXPECT_EQ(aa[3].measurement, "power_7(dBm)");
  EXPECT_EQ(aa[3].step, 5);
  EXPECT_EQ(aa[3].lowest, -50);
}

TEST(GraphConfiguration, LookBackOptions) {
  const auto& options = lookBackOptions();
  ASSERT_EQ(options.size(), 6u);
  const char* texts[] = {"1 Minute", "10 Minutes", "60 Minutes", "12 Hours", "1 Day", "1 Week"};
  const double windows[] = {60, 600, 3600, 43200, 86400, 604800};
  const double steps[] = {10, 100, 600, 3600, 14400, 86400};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(options[i].text, texts[i]);
    EXPECT_EQ(options[i].window, windows[i]);
    EXPECT_EQ(options[i].xstep, steps[i]);
  }
  // Looked up by text, so the default is checked by meaning and not by its position.
  EXPECT_EQ(options[static_cast<std::size_t>(defaultLookBackIndex())].text, "10 Minutes");
}

// Four rows are visible at a time. A selection inside them leaves the start alone; otherwise the
// start moves to the selection, but no further than `rows - 4`, so the window stays full.
TEST(GraphConfiguration, ShownRows) {
  struct Case {
    const char* what;
    int selected, first, rows, start;
  } cases[] = {
      {"selection among the shown rows keeps them", 2, 0, 4, 0},
      {"ICR row 13 chosen while 0..3 are shown", 13, 0, 17, 13},
      {"ICR row 16: start clamped to 17 - 4", 16, 0, 17, 13},
      {"selection inside a later window keeps it", 7, 5, 17, 5},
      {"a selection beyond a rebuilt laser configuration", 10, 0, 4, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(shownStart(c.selected, c.first, c.rows), c.start) << c.what;
  // An index outside the configuration draws the nearest existing row, so a selection left from a
  // longer configuration stays usable.
  EXPECT_EQ(drawnRow(10, 4), 3);
  EXPECT_EQ(drawnRow(-2, 4), 0);
}

}  // namespace
