/*
 * Reduces a line to the few points that matter at a given plot width. drawnLines joins the frame's
 * pieces into one series with a NaN point between them, decimateLine thins that series through a
 * Decimator, and the result is split again at the NaNs. The Decimator makes one pass with a single
 * open column, so points must come in time order.
 */
#include "session/LineDecimation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lorvex::session::graph {

namespace {

// The points of one pixel column within one piece of the line, by index.
struct Column {
  double index = 0;
  std::size_t first = 0, lowest = 0, highest = 0, last = 0;
  bool opensPiece = false;
};

class Decimator {
 public:
  Decimator(const std::vector<LinePoint>& points, double lo, double width) : points_(points), lo_(lo), width_(width) {}

  std::vector<LinePoint> run() {
    bool inPiece = false;
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const auto& [t, v] = points_[i];
      if (std::isnan(v)) {
        close(true);
        inPiece = false;
        if (out_.empty() || !std::isnan(out_.back().second)) out_.push_back(points_[i]);
        continue;
      }
      // With lo 0 and width 2, time 5 falls in column 2 and time -1 in column -1; a truncating
      // cast would put -1 into column 0.
      const double index = std::floor((t - lo_) / width_);
      // open_ is needed besides the index: after a gap the next point may fall in the same pixel
      // column but belongs to a new piece.
      if (open_ && index == column_.index) {
        column_.last = i;
        if (v < points_[column_.lowest].second) column_.lowest = i;
        if (v > points_[column_.highest].second) column_.highest = i;
        continue;
      }
      close(false);
      column_ = {index, i, i, i, i, !inPiece};
      open_ = true;
      inPiece = true;
    }
    close(true);
    return std::move(out_);
  }

 private:
  // Hands on the column's points in time order; `endsPiece`: its last point is the piece's.
  void close(bool endsPiece) {
    if (!open_) return;
    open_ = false;
    std::size_t kept[4];
    std::size_t n = 0;
    if (column_.opensPiece) kept[n++] = column_.first;
    kept[n++] = column_.lowest;
    kept[n++] = column_.highest;
    if (endsPiece) kept[n++] = column_.last;
    // Indices first 3, lowest 5, highest 4 and last 9 come out as 3, 4, 5, 9. A column with one
    // point holds the same index several times, and the loop emits it once.
    std::sort(kept, kept + n);
    for (std::size_t k = 0; k < n; ++k)
      if (k == 0 || kept[k] != kept[k - 1]) out_.push_back(points_[kept[k]]);
  }

  const std::vector<LinePoint>& points_;
  const double lo_, width_;
  std::vector<LinePoint> out_;
  Column column_;
  bool open_ = false;
};

}  // namespace

std::vector<LinePoint> decimateLine(const std::vector<LinePoint>& points, const AxisRange& x, int columns) {
  if (columns <= 0 || points.size() <= static_cast<std::size_t>(columns)) return points;
  const double width = (x.hi - x.lo) / columns;
  if (!(width > 0) || !std::isfinite(width)) return points;
  return Decimator(points, x.lo, width).run();
}

std::vector<std::vector<LinePoint>> drawnLines(const GraphFrame& frame, const AxisRange& x, int columns) {
  // The frame's breaks as gaps, so that the pieces are reduced in one pass over the columns.
  constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
  std::vector<LinePoint> series;
  series.reserve(frame.points.size() + frame.lineStarts.size());
  for (const auto& piece : frameLines(frame)) {
    if (!series.empty()) series.emplace_back(piece.front().first, kGap);
    series.insert(series.end(), piece.begin(), piece.end());
  }
  std::vector<std::vector<LinePoint>> lines;
  // Starts as true so that the first point opens a line. Only a point opens one, so gaps leave no
  // empty line behind.
  bool gap = true;
  for (const auto& point : decimateLine(series, x, columns)) {
    if (std::isnan(point.second)) {
      gap = true;
      continue;
    }
    if (gap) lines.emplace_back();
    gap = false;
    lines.back().push_back(point);
  }
  return lines;
}

}  // namespace lorvex::session::graph
