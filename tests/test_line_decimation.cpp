// The graph's line reduced to the plot's pixel columns: the lowest and the highest value
// of each column in their order, the ends of every piece, and the gaps where no reply came.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "session/GraphLogic.h"
#include "session/LineDecimation.h"

using lorvex::session::graph::AxisRange;
using lorvex::session::graph::decimateLine;
using lorvex::session::graph::LinePoint;

namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// NaN never equals itself: compare the points as texts.
std::vector<std::string> shown(const std::vector<LinePoint>& points) {
  std::vector<std::string> out;
  for (const auto& [t, v] : points)
    out.push_back(std::to_string(t) + (std::isnan(v) ? ":gap" : ":" + std::to_string(v)));
  return out;
}

// `n` points one apart from t = 0 with the value `v`, with `at` changed to `to`.
std::vector<LinePoint> flat(int n, double v, int at = -1, double to = 0) {
  std::vector<LinePoint> points;
  for (int i = 0; i < n; ++i) points.emplace_back(i, i == at ? to : v);
  return points;
}

}  // namespace

TEST(LineDecimation, KeepsWhatAPixelColumnCanShow) {
  struct Case {
    const char* what;
    std::vector<LinePoint> points;
    AxisRange x;
    int columns;
    std::vector<LinePoint> kept;
  } cases[] = {
      {"fewer points than columns: unchanged", {{0, 1}, {1, 5}, {2, 3}}, {0, 10}, 5, {{0, 1}, {1, 5}, {2, 3}}},
      {"no columns (not laid out): unchanged", flat(4, 1), {0, 4}, 0, flat(4, 1)},
      {"an empty range: unchanged", flat(4, 1), {2, 2}, 2, flat(4, 1)},
      // Ten points a column: the first column keeps the line's first point, the last its last.
      {"a flat line: its ends and one point a column", flat(20, 1), {0, 20}, 2, {{0, 1}, {10, 1}, {19, 1}}},
      {"a spike inside a column is kept, with the low of that column",
       flat(20, 1, 14, 9),
       {0, 20},
       2,
       {{0, 1}, {10, 1}, {14, 9}, {19, 1}}},
      {"a dip and a spike in one column stay in their order",
       {{0, 5}, {1, 2}, {2, 8}, {3, 5}, {4, 5}, {5, 9}, {6, 1}, {7, 5}},
       {0, 8},
       2,
       {{0, 5}, {1, 2}, {2, 8}, {5, 9}, {6, 1}, {7, 5}}},
      {"a gap stays a gap: each piece keeps its ends",
       {{0, 1}, {1, 3}, {2, 2}, {3, kGap}, {4, kGap}, {5, 7}, {6, 6}, {7, 8}},
       {0, 8},
       2,
       {{0, 1}, {1, 3}, {2, 2}, {3, kGap}, {5, 7}, {6, 6}, {7, 8}}},
      {"a gap inside one column separates the pieces there",
       {{0, 1}, {1, 4}, {2, kGap}, {3, 2}, {4, 6}, {5, 5}, {6, 5}, {7, 5}},
       {0, 8},
       2,
       {{0, 1}, {1, 4}, {2, kGap}, {3, 2}, {4, 6}, {5, 5}, {7, 5}}},
      {"points beyond the view fall in columns of the same width",
       flat(12, 1, 10, 4),
       {0, 4},
       2,
       {{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 4}, {11, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(decimateLine(c.points, c.x, c.columns)), shown(c.kept));
  }
}

// A long record comes down to the plot's width, and no piece reaches across a gap.
TEST(LineDecimation, AFullGraphBecomesAtMostTwoPointsAColumnWithItsGapsKept) {
  std::vector<LinePoint> points;
  for (int i = 0; i < 6000; ++i) points.emplace_back(i * 0.1, (i % 600 == 300) ? kGap : std::sin(i * 0.01));
  const auto kept = decimateLine(points, {0, 600}, 400);
  std::size_t gaps = 0;
  for (const auto& p : kept) gaps += std::isnan(p.second);
  EXPECT_EQ(gaps, 10u);
  // Two a column, and the ends of the eleven pieces.
  EXPECT_LE(kept.size(), 2u * 400 + 2u * 11 + gaps);
  EXPECT_EQ(shown({kept.front()}), shown({points.front()}));
  EXPECT_EQ(shown({kept.back()}), shown({points.back()}));
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1].first, kept[i].first) << i;
}

// The frame's line breaks survive the reduction as the breaks of the drawn pieces.
TEST(LineDecimation, TheDrawnLinesOfAFrameBreakWhereItsLineBreaks) {
  lorvex::session::graph::GraphFrame frame;
  for (int i = 0; i < 40; ++i) frame.points.emplace_back(i, i == 5 ? 9.0 : 1.0);
  frame.lineStarts = {0, 20};
  const auto lines = lorvex::session::graph::drawnLines(frame, {0, 40}, 4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(shown(lines[0]), shown({{0, 1}, {5, 9}, {10, 1}, {19, 1}}));
  EXPECT_EQ(shown(lines[1]), shown({{20, 1}, {30, 1}, {39, 1}}));
  // Room for every point: the frame's own pieces.
  EXPECT_EQ(lorvex::session::graph::drawnLines(frame, {0, 40}, 400), lorvex::session::graph::frameLines(frame));
}
