#pragma once
// The graph's line reduced to what a plot can show, as scope views draw a long record:
// at most the lowest and the highest value of each pixel column, so that a redraw
// costs the plot's width and not the record's length, and no spike is lost.

#include <utility>
#include <vector>

#include "session/GraphLogic.h"

namespace lorvex::session::graph {

using LinePoint = std::pair<double, double>;  // (time, value); a NaN value is a gap

// `points` in time order, for a plot `columns` pixels wide over `x` (points outside it
// fall in columns of the same width beyond its edges). In each column and piece of the
// line it keeps the lowest and the highest value, in the order they came, and every
// piece keeps its first and its last point. A gap (no reply) stays one gap between its
// pieces: no piece ever reaches across it. Fewer points than columns, no columns or an
// empty range: the points as they are.
std::vector<LinePoint> decimateLine(const std::vector<LinePoint>& points, const AxisRange& x, int columns);

// The frame's lines as a plot `columns` pixels wide over `x` draws them: cut where the
// frame breaks its line, each reduced by decimateLine.
std::vector<std::vector<LinePoint>> drawnLines(const GraphFrame& frame, const AxisRange& x, int columns);

}  // namespace lorvex::session::graph
