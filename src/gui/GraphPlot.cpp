#include "GraphPlot.h"

#include <QChart>
#include <QFile>
#include <QLineSeries>
#include <QList>
#include <QMouseEvent>
#include <QPixmap>
#include <QRubberBand>
#include <QValueAxis>
#include <algorithm>

#include "session/LineDecimation.h"

namespace lorvex::gui {

namespace {

// Only changes go to the chart: some of its setters lay the whole chart out again, every
// axis label measured anew, even for the value it has.
void setTicks(QValueAxis* axis, double interval) {
  if (axis->tickType() != QValueAxis::TicksDynamic) axis->setTickType(QValueAxis::TicksDynamic);
  if (axis->tickAnchor() != 0) axis->setTickAnchor(0);
  if (axis->tickInterval() != interval) axis->setTickInterval(interval);
}

void setRange(QValueAxis* axis, const session::graph::AxisRange& range) {
  if (axis->min() != range.lo || axis->max() != range.hi) axis->setRange(range.lo, range.hi);
}

void setTitle(QAbstractAxis* axis, const std::string& text) {
  const QString title = QString::fromStdString(text);
  if (axis->titleText() != title) axis->setTitleText(title);
}

void setTitle(QChart* chart, const std::string& text) {
  const QString title = QString::fromStdString(text);
  if (chart->title() != title) chart->setTitle(title);
}

}  // namespace

GraphPlot::GraphPlot(QWidget* parent)
    // The chart goes in at construction: a chart set later leaves the first one to the caller.
    : QChartView(new QChart, parent), series_(new QLineSeries), xAxis_(new QValueAxis), yAxis_(new QValueAxis) {
  QChart* chart = this->chart();
  chart->legend()->hide();
  chart->addSeries(series_);
  chart->addAxis(xAxis_, Qt::AlignBottom);
  chart->addAxis(yAxis_, Qt::AlignLeft);
  series_->attachAxis(xAxis_);
  series_->attachAxis(yAxis_);
  lines_.push_back(series_);
  xAxis_->setLabelFormat("%g");
  yAxis_->setLabelFormat("%g");
  // Hairline (width 0) grid and axis lines look the same on screen, but a line item with a
  // wider pen works its outline out anew each time the view asks for its bounds, which
  // every repaint does for every grid line.
  for (QValueAxis* axis : {xAxis_, yAxis_}) {
    for (auto [get, set] : {std::pair{&QAbstractAxis::gridLinePen, &QAbstractAxis::setGridLinePen},
                            std::pair{&QAbstractAxis::minorGridLinePen, &QAbstractAxis::setMinorGridLinePen},
                            std::pair{&QAbstractAxis::linePen, &QAbstractAxis::setLinePen}}) {
      QPen pen = (axis->*get)();
      pen.setWidth(0);
      (axis->*set)(pen);
    }
  }
  // The axes move with every new point: the scene's item index would be rebuilt each time.
  scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
  setRenderHint(QPainter::Antialiasing);
  setMouseTracking(true);
  // The figure asks for 5 x 5 inches at 100 dots per inch (sizeHint) and makes do with
  // less: a fixed minimum of that size made the window taller than a laptop's screen.
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  // A new width changes how many points the line may keep.
  plotAreaWatch_ = connect(chart, &QChart::plotAreaChanged, this, [this] { drawLines(false); });

  const session::graph::DisplayConfiguration laser = session::graph::laserConfiguration();
  setFrame(session::graph::buildFrame(std::nullopt, 0.0, laser.front(),
                                      session::graph::lookBackAt(session::graph::defaultLookBackIndex())));
}

void GraphPlot::addLine() {
  auto* line = new QLineSeries;
  chart()->addSeries(line);
  line->attachAxis(xAxis_);
  line->attachAxis(yAxis_);
  // After adding: the chart's theme would give each new series a colour of its own.
  line->setColor(series_->color());
  lines_.push_back(line);
}

void GraphPlot::setFrame(const session::graph::GraphFrame& frame) {
  // The polling hands over a frame twice a second whether or not a point came.
  if (framed_ && frame == frame_) return;
  frame_ = frame;
  framed_ = true;
  setTitle(xAxis_, frame.xTitle);
  setTitle(yAxis_, frame.yTitle);
  setTitle(chart(), frame.note);
  if (follow_) applyAxes();
  drawLines(true);
}

// Two pixels a column: the lowest and highest value of each still keep every spike, and
// the line costs half as much to hand to the chart and to draw.
int GraphPlot::plotColumns() const { return static_cast<int>(chart()->plotArea().width()) / 2; }

void GraphPlot::drawLines(bool newFrame) {
  const int columns = plotColumns();
  const session::graph::AxisRange view = xRange();
  if (!newFrame && columns == drawnColumns_ && view == drawnRange_) return;
  drawnColumns_ = columns;
  drawnRange_ = view;
  const auto pieces = session::graph::drawnLines(frame_, view, columns);
  const std::size_t wanted = std::max<std::size_t>(pieces.size(), 1);
  while (lines_.size() < wanted) addLine();
  while (lines_.size() > wanted) {
    QLineSeries* extra = lines_.back();
    lines_.pop_back();
    chart()->removeSeries(extra);
    delete extra;
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    QList<QPointF> points;
    if (i < pieces.size()) {
      points.reserve(static_cast<qsizetype>(pieces[i].size()));
      for (const auto& [t, v] : pieces[i]) points.append(QPointF(t, v));
    }
    lines_[i]->replace(points);
    // A reading between two gaps is no line: show it as a point (not the stand-in, which is none).
    lines_[i]->setPointsVisible(points.size() == 1 && !frame_.standIn);
  }
  ++lineReplacements_;
}

void GraphPlot::applyAxes() {
  if (frame_.x) {
    setRange(xAxis_, *frame_.x);
    setTicks(xAxis_, frame_.xTick);
  }
  if (frame_.y) {
    setRange(yAxis_, *frame_.y);
    setTicks(yAxis_, frame_.yTick);
  }
}

void GraphPlot::home() {
  follow_ = true;
  chart()->zoomReset();
  applyAxes();
  drawLines(false);
}

void GraphPlot::setMode(Mode mode) {
  mode_ = mode;
  dragging_ = false;
  setCursor(mode == Mode::Pan ? Qt::OpenHandCursor : mode == Mode::Zoom ? Qt::CrossCursor : Qt::ArrowCursor);
}

session::graph::AxisRange GraphPlot::xRange() const { return {xAxis_->min(), xAxis_->max()}; }
session::graph::AxisRange GraphPlot::yRange() const { return {yAxis_->min(), yAxis_->max()}; }

void GraphPlot::panBy(double dx, double dy) {
  if (chart()->plotArea().isEmpty()) return;  // not laid out yet: no pixel scale
  follow_ = false;
  // Dragging right or down moves the content with the pointer, so the view goes the other way.
  chart()->scroll(-dx, dy);
  setTicks(xAxis_, session::graph::tickInterval(xRange()));
  setTicks(yAxis_, session::graph::tickInterval(yRange()));
  drawLines(false);
}

void GraphPlot::zoomTo(const QRectF& rect) {
  const QRectF inChart = chart()->mapFromScene(mapToScene(rect.toAlignedRect()).boundingRect()).boundingRect();
  const QRectF area = inChart.intersected(chart()->plotArea());
  if (area.width() < 1 || area.height() < 1) return;
  follow_ = false;
  chart()->zoomIn(area);
  setTicks(xAxis_, session::graph::tickInterval(xRange()));
  setTicks(yAxis_, session::graph::tickInterval(yRange()));
  drawLines(false);
}

bool GraphPlot::savePng(const QString& path) { return grab().save(path, "PNG"); }

bool GraphPlot::exportCsv(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  const std::string text = csvText_ ? csvText_() : session::graph::csvText(frame_.measurement, frame_.points);
  return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

void GraphPlot::mousePressEvent(QMouseEvent* event) {
  if (mode_ == Mode::None) return QChartView::mousePressEvent(event);
  if (mode_ == Mode::Zoom && event->button() == Qt::RightButton) {
    follow_ = false;
    chart()->zoomOut();
    setTicks(xAxis_, session::graph::tickInterval(xRange()));
    setTicks(yAxis_, session::graph::tickInterval(yRange()));
    drawLines(false);
    return event->accept();
  }
  if (event->button() != Qt::LeftButton) return QChartView::mousePressEvent(event);
  dragging_ = true;
  lastPos_ = event->position();
  if (mode_ == Mode::Pan) setCursor(Qt::ClosedHandCursor);
  if (mode_ == Mode::Zoom) {
    if (!rubberBand_) rubberBand_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    rubberBand_->setGeometry(QRect(event->position().toPoint(), QSize()));
    rubberBand_->show();
  }
  event->accept();
}

void GraphPlot::mouseMoveEvent(QMouseEvent* event) {
  if (coordinates_) {
    const QPointF inChart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    if (chart()->plotArea().contains(inChart)) {
      const QPointF v = chart()->mapToValue(inChart, series_);
      coordinates_(QString("x=%1  y=%2").arg(v.x(), 0, 'f', xDecimals_).arg(v.y(), 0, 'f', yDecimals_));
    } else {
      coordinates_(QString());
    }
  }
  if (!dragging_) return QChartView::mouseMoveEvent(event);
  if (mode_ == Mode::Pan) {
    const QPointF delta = event->position() - lastPos_;
    lastPos_ = event->position();
    panBy(delta.x(), delta.y());
  } else if (mode_ == Mode::Zoom && rubberBand_) {
    rubberBand_->setGeometry(QRectF(lastPos_, event->position()).normalized().toRect());
  }
  event->accept();
}

void GraphPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QChartView::mouseReleaseEvent(event);
  dragging_ = false;
  if (mode_ == Mode::Pan) setCursor(Qt::OpenHandCursor);
  if (mode_ == Mode::Zoom && rubberBand_) {
    rubberBand_->hide();
    const QRectF rect = QRectF(lastPos_, event->position()).normalized();
    if (rect.width() > 3 && rect.height() > 3) zoomTo(rect);  // a click is not a zoom
  }
  event->accept();
}

void GraphPlot::leaveEvent(QEvent* event) {
  // No move event follows once the pointer is outside, so the last coordinates would stay on show.
  if (coordinates_) coordinates_(QString());
  QChartView::leaveEvent(event);
}

}  // namespace lorvex::gui
