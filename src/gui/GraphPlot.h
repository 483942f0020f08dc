#pragma once
// The Graph tab's plot: one line over settable axis limits, broken where the series has
// no reading, with the navigation an engineer expects (home, pan, zoom to a rectangle)
// and PNG and CSV export. The x axis is whatever the frame says (time for the Graph tab,
// the stepped value for the Sweep tab); the CSV is the drawn series as time and value
// unless the owner hands in a text of its own.
// Once the operator pans or zooms, new frames keep the operator's view until Home.
// The chart is handed at most two points per pixel column of the view (decimateLine),
// and only when the frame, the view or the plot's width changed: an idle graph is not
// redrawn.

#include <QChartView>
#include <QString>
#include <functional>
#include <vector>

#include "session/GraphLogic.h"

class QLineSeries;
class QRubberBand;
class QValueAxis;

namespace lorvex::gui {

class GraphPlot : public QChartView {
 public:
  enum class Mode { None, Pan, Zoom };

  static constexpr int kMinimumWidth = 300, kMinimumHeight = 200;

  explicit GraphPlot(QWidget* parent = nullptr);
  // The chart goes after this object's members: it must no longer reach them.
  ~GraphPlot() override { disconnect(plotAreaWatch_); }

  QSize sizeHint() const override { return {500, 500}; }

  // Draws a frame; the axes follow it unless the operator holds a view of their own.
  // The frame drawn already changes nothing.
  void setFrame(const session::graph::GraphFrame& frame);
  const session::graph::GraphFrame& frame() const { return frame_; }

  // Back to the axes of the last frame, following new frames again.
  void home();
  void setMode(Mode mode);
  Mode mode() const { return mode_; }
  bool followsFrames() const { return follow_; }

  session::graph::AxisRange xRange() const;
  session::graph::AxisRange yRange() const;
  // Moves the view by a distance in pixels, as a drag in pan mode does.
  void panBy(double dx, double dy);
  // Zooms into a rectangle of the plot area, as a drag in zoom mode does.
  void zoomTo(const QRectF& rect);

  bool savePng(const QString& path);
  bool exportCsv(const QString& path) const;
  // What exportCsv writes from now on, asked at each export; none: the drawn series.
  void setCsvText(std::function<std::string()> text) { csvText_ = std::move(text); }

  // Told the data coordinates under the pointer ("" when it leaves the plot area).
  void setCoordinateListener(std::function<void(const QString&)> listener) { coordinates_ = std::move(listener); }
  // The decimals of the coordinates told: 2 for x and 3 for y unless set.
  void setCoordinateDecimals(int x, int y) {
    xDecimals_ = x;
    yDecimals_ = y;
  }

  // How often the drawn line was handed to the chart, for tests: each time costs a redraw.
  int lineReplacements() const { return lineReplacements_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void applyAxes();
  // One more series for a piece of the line, drawn like the first.
  void addLine();
  // Hands the frame's line, reduced to the view's pixel columns, to the chart: after a
  // new frame, or when the view or the plot's width changed since the last time.
  void drawLines(bool newFrame);
  int plotColumns() const;

  QLineSeries* series_;  // the first piece; always there, it maps the pointer to values
  // Every piece of the drawn line, series_ first: Qt's line series cannot skip a gap.
  std::vector<QLineSeries*> lines_;
  QValueAxis* xAxis_;
  QValueAxis* yAxis_;
  QRubberBand* rubberBand_ = nullptr;
  session::graph::GraphFrame frame_;
  bool framed_ = false;  // frame_ has been drawn
  // What the drawn line was reduced for.
  int drawnColumns_ = -1;
  session::graph::AxisRange drawnRange_;
  int lineReplacements_ = 0;
  QMetaObject::Connection plotAreaWatch_;
  Mode mode_ = Mode::None;
  bool follow_ = true;
  bool dragging_ = false;
  QPointF lastPos_;
  std::function<void(const QString&)> coordinates_;
  std::function<std::string()> csvText_;
  int xDecimals_ = 2, yDecimals_ = 3;
};

}  // namespace lorvex::gui
