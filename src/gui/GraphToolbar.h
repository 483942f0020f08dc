#pragma once
// The plot's navigation toolbar: Home, Pan, Zoom, Save (PNG), Export CSV, and the
// data coordinates under the pointer.

#include <QToolBar>

class QAction;
class QLabel;

namespace lorvex::gui {

class GraphPlot;

class GraphToolbar : public QToolBar {
 public:
  GraphToolbar(GraphPlot* plot, QWidget* parent = nullptr);

  QAction* homeAction() const { return home_; }
  QAction* panAction() const { return pan_; }
  QAction* zoomAction() const { return zoom_; }
  QAction* saveAction() const { return save_; }
  QAction* csvAction() const { return csv_; }

 private:
  void modeToggled();
  void saveFigure();
  void exportSeries();

  GraphPlot* plot_;
  QAction* home_;
  QAction* pan_;
  QAction* zoom_;
  QAction* save_;
  QAction* csv_;
  QLabel* coordinates_;
};

}  // namespace lorvex::gui
