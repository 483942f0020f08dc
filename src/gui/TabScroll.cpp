#include "TabScroll.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <algorithm>

namespace lorvex::gui {

TabScroll::TabScroll(QWidget* page, Width width, QWidget* parent) : QScrollArea(parent), width_(width) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  if (width == Width::Whole) setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(page);
  // The notebook's pane shows through, as behind a page of its own (setWidget fills it).
  viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
  // The notebook hid the pages it did not show; here the scroll area is what it hides.
  page->show();
  page->installEventFilter(this);
}

bool TabScroll::eventFilter(QObject* watched, QEvent* event) {
  // A page whose content changed may need another size: the notebook asks again, but
  // only then (a value changing its digits changes nothing of it).
  if (watched == widget() && event->type() == QEvent::LayoutRequest) {
    const std::pair<QSize, QSize> hints{minimumSizeHint(), sizeHint()};
    if (hints != told_) {
      told_ = hints;
      updateGeometry();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

bool TabScroll::tabShown() const {
  for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (const auto* book = qobject_cast<const QTabWidget*>(w)) {
      const int index = book->indexOf(const_cast<TabScroll*>(this));
      return index < 0 || book->isTabVisible(index);
    }
  }
  return true;
}

int TabScroll::pageWidth() const {
  const QWidget* page = widget();
  if (!page) return 0;
  const int own = std::max({page->minimumSizeHint().width(), page->minimumWidth(), 0});
  return own + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2 * frameWidth();
}

QSize TabScroll::minimumSizeHint() const {
  if (!tabShown()) return {0, 0};
  const QSize bars = QScrollArea::minimumSizeHint();
  return {width_ == Width::Whole ? std::max(bars.width(), pageWidth()) : bars.width(), bars.height()};
}

QSize TabScroll::sizeHint() const { return tabShown() ? pageHint() : QSize(0, 0); }

QSize TabScroll::pageHint() const {
  const QWidget* page = widget();
  const int height = page ? std::max(page->sizeHint().height(), page->minimumSizeHint().height()) : 0;
  // Across, the page's minimum is enough: what is left goes to the other notebook.
  return {pageWidth(), height + 2 * frameWidth()};
}

void scrollPages(QTabWidget* book, TabScroll::Width width) {
  // The swap is no tab change: the pages that refresh on one would do so for nothing.
  const QSignalBlocker quiet(book);
  const int current = book->currentIndex();
  for (int i = 0; i < book->count(); ++i) {
    QWidget* page = book->widget(i);
    if (qobject_cast<TabScroll*>(page)) continue;
    const QString caption = book->tabText(i);
    const bool shown = book->isTabVisible(i);
    book->removeTab(i);
    book->insertTab(i, new TabScroll(page, width), caption);
    book->setTabVisible(i, shown);
  }
  if (current >= 0) book->setCurrentIndex(current);
}

QSize hiddenTabsGrowth(const QTabWidget* book) {
  QSize all, shown;
  for (int i = 0; i < book->count(); ++i) {
    const auto* area = qobject_cast<const TabScroll*>(book->widget(i));
    if (!area) continue;
    all = all.expandedTo(area->pageHint());
    if (book->isTabVisible(i)) shown = shown.expandedTo(area->pageHint());
  }
  return all - shown;
}

int pageIndex(const QTabWidget* book, const QWidget* page) {
  if (!book || !page) return -1;
  for (int i = 0; i < book->count(); ++i) {
    const QWidget* w = book->widget(i);
    if (w == page || (w && w->isAncestorOf(page))) return i;
  }
  return -1;
}

}  // namespace lorvex::gui
