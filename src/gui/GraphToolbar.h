#pragma once
// The plot's navigation toolbar: Home, Pan, Zoom, Save (PNG), Export CSV, and the
// data coordinates under the pointer.

#include <QToolBar>
#include <string>

#include "FileDialog.h"

class QAction;
class QLabel;

namespace lorvex::gui {

class GraphPlot;

class GraphToolbar : public QToolBar {
 public:
  // Save and Export CSV ask `chooseSaveFile` where to write, as it is at the press (the
  // test hook replaces it to answer the next dialog); it outlives the toolbar. The
  // dialogs suggest `fileName`.png and `fileName`.csv.
  GraphToolbar(GraphPlot* plot, const SaveFileChooser& chooseSaveFile, QWidget* parent = nullptr,
               std::string fileName = "graph");

  QAction* homeAction() const { return home_; }
  QAction* panAction() const { return pan_; }
  QAction* zoomAction() const { return zoom_; }
  QAction* saveAction() const { return save_; }
  QAction* csvAction() const { return csv_; }

 private:
  void modeToggled();
  void saveFigure();
  void exportSeries();

  // A failed write, told without blocking: a script driving the window goes on.
  void warn(const QString& title, const QString& text);

  GraphPlot* plot_;
  const SaveFileChooser& chooseSaveFile_;
  std::string fileName_;
  QAction* home_;
  QAction* pan_;
  QAction* zoom_;
  QAction* save_;
  QAction* csv_;
  QLabel* coordinates_;
};

}  // namespace lorvex::gui
