/*
 * Adds a page with a centred note to the notebook and registers it under the given name.
 */
#include "PlaceholderTab.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Style.h"
#include "UserInterface.h"

namespace lorvex::gui {

PlaceholderTab::PlaceholderTab(UserInterface& ui, std::string caption, std::string registryName)
    : ui_(ui), caption_(std::move(caption)), registryName_(std::move(registryName)) {}

void PlaceholderTab::init(QTabWidget* notebook, bool active) {
  // The page starts without a parent; addTab hands it to the notebook.
  page_ = new QWidget;
  page_->setFont(Style::textFont());
  auto* layout = new QVBoxLayout(page_);
  auto* note = new QLabel(QString::fromStdString(caption_ + ": not available in this version"), page_);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  layout->addStretch(1);
  const int index = notebook->addTab(page_, QString::fromStdString(caption_));
  ui_.register_(registryName_, notebook, page_);
  // An inactive tab is hidden, not left out, so its page is in the notebook and registered either
  // way.
  if (!active) notebook->setTabVisible(index, false);
}

}  // namespace lorvex::gui
