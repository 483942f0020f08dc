/*
 * Turns the bar's actions into calls on the plot it was given and shows the coordinate text the
 * plot reports. Home goes straight to the plot, Pan and Zoom both lead to modeToggled, and the two
 * file actions ask for a path before the plot writes anything. The plot is held by plain pointer,
 * so it must exist for as long as the actions can be used.
 */
#include "GraphToolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "GraphPlot.h"
#include "Style.h"

namespace lorvex::gui {

GraphToolbar::GraphToolbar(GraphPlot* plot, QWidget* parent) : QToolBar(parent), plot_(plot) {
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Smaller than the tab's text, so the whole bar fits beside the figure.
  setFont(Style::textFont(10));
  setMovable(false);

  home_ = addAction("Home");
  home_->setToolTip("Back to the full view; the axes follow new readings again");
  addSeparator();
  pan_ = addAction("Pan");
  pan_->setToolTip("Drag to move the view");
  pan_->setCheckable(true);
  zoom_ = addAction("Zoom");
  zoom_->setToolTip("Drag a rectangle to zoom in; right-click to zoom out");
  zoom_->setCheckable(true);
  // Pan and zoom exclude each other, and either may be switched off again.
  auto* modes = new QActionGroup(this);
  modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  modes->addAction(pan_);
  modes->addAction(zoom_);
  addSeparator();
  save_ = addAction("Save");
  save_->setToolTip("Save the figure as a PNG image");
  csv_ = addAction("Export CSV");
  csv_->setToolTip("Write the drawn series to a CSV file");
  addSeparator();
  coordinates_ = new QLabel(this);
  coordinates_->setMinimumWidth(160);
  addWidget(coordinates_);

  connect(home_, &QAction::triggered, plot_, &GraphPlot::home);
  // toggled also fires when the action group switches an action off, which triggered does not.
  connect(pan_, &QAction::toggled, this, &GraphToolbar::modeToggled);
  connect(zoom_, &QAction::toggled, this, &GraphToolbar::modeToggled);
  connect(save_, &QAction::triggered, this, &GraphToolbar::saveFigure);
  connect(csv_, &QAction::triggered, this, &GraphToolbar::exportSeries);
  // The plot keeps this listener and may outlive the toolbar; the QPointer turns null when the
  // label is deleted, and the text is then dropped.
  plot_->setCoordinateListener([label = QPointer<QLabel>(coordinates_)](const QString& text) {
    if (label) label->setText(text);
  });
}

// Going from Pan to Zoom toggles both actions and runs this twice. Reading both states instead of
// the signal's argument leaves the right mode after the last call, whichever comes first.
void GraphToolbar::modeToggled() {
  plot_->setMode(pan_->isChecked()    ? GraphPlot::Mode::Pan
                 : zoom_->isChecked() ? GraphPlot::Mode::Zoom
                                      : GraphPlot::Mode::None);
}

void GraphToolbar::saveFigure() {
  const QString path = QFileDialog::getSaveFileName(this, "Save the figure", "graph.png", "PNG image (*.png)");
  // A cancelled dialog returns an empty path, which is no error and gets no message.
  if (path.isEmpty()) return;
  if (!plot_->savePng(path)) QMessageBox::warning(this, "Save", "Could not write " + path);
}

void GraphToolbar::exportSeries() {
  const QString path = QFileDialog::getSaveFileName(this, "Export the drawn series", "graph.csv", "CSV file (*.csv)");
  if (path.isEmpty()) return;
  if (!plot_->exportCsv(path)) QMessageBox::warning(this, "Export CSV", "Could not write " + path);
}

}  // namespace lorvex::gui
