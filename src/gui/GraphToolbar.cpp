/*
 * Builds the row of actions that steers one plot and turns each press into a call on it. Home goes
 * straight to the plot, while the two drag modes are worked out here from which action is checked.
 * Both file exports ask the shared chooser for a path, stop quietly if none is chosen, and report
 * a failed write in a message box. In the other direction the plot pushes pointer coordinates into
 * a label through a listener.
 */
#include "GraphToolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

#include "GraphPlot.h"
#include "Style.h"

namespace lorvex::gui {

GraphToolbar::GraphToolbar(GraphPlot* plot, const SaveFileChooser& chooseSaveFile, QWidget* parent,
                           std::string fileName)
    : QToolBar(parent), plot_(plot), chooseSaveFile_(chooseSaveFile), fileName_(std::move(fileName)) {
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
  // As wide as a typical readout, so that it stays on the bar beside the graph's
  // narrower notebook instead of going behind the bar's extension button.
  coordinates_->setMinimumWidth(coordinates_->fontMetrics().horizontalAdvance(QStringLiteral("x=0000.00  y=000.000")));
  addWidget(coordinates_);

  connect(home_, &QAction::triggered, plot_, &GraphPlot::home);
  // Toggled, unlike triggered, also fires when an action is checked from code or unchecked by its
  // group.
  connect(pan_, &QAction::toggled, this, &GraphToolbar::modeToggled);
  connect(zoom_, &QAction::toggled, this, &GraphToolbar::modeToggled);
  connect(save_, &QAction::triggered, this, &GraphToolbar::saveFigure);
  connect(csv_, &QAction::triggered, this, &GraphToolbar::exportSeries);
  // The plot keeps this closure and may outlive the toolbar, so the label is held weakly and a
  // late readout is dropped.
  plot_->setCoordinateListener([label = QPointer<QLabel>(coordinates_)](const QString& text) {
    if (label) label->setText(text);
  });
}

// Going from Pan to Zoom toggles both actions and runs this twice; reading both states makes the
// last call right in either order.
void GraphToolbar::modeToggled() {
  plot_->setMode(pan_->isChecked()    ? GraphPlot::Mode::Pan
                 : zoom_->isChecked() ? GraphPlot::Mode::Zoom
                                      : GraphPlot::Mode::None);
}

void GraphToolbar::saveFigure() {
  const auto chosen = chooseSaveFile_(this, "Save the figure", fileName_ + ".png", "PNG image (*.png)");
  if (!chosen) return;
  // Going through UTF-16 keeps non-ASCII path names intact whatever the narrow encoding is.
  const QString path = QString::fromStdU16String(chosen->u16string());
  if (!plot_->savePng(path)) warn("Save", "Could not write " + path);
}

void GraphToolbar::exportSeries() {
  const auto chosen = chooseSaveFile_(this, "Export the drawn series", fileName_ + ".csv", "CSV file (*.csv)");
  if (!chosen) return;
  const QString path = QString::fromStdU16String(chosen->u16string());
  if (!plot_->exportCsv(path)) warn("Export CSV", "Could not write " + path);
}

void GraphToolbar::warn(const QString& title, const QString& text) {
  // On the heap because open() returns at once; the box deletes itself when closed, or goes with
  // the toolbar.
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace lorvex::gui
