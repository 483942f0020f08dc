#pragma once
// A notebook page inside a scroll area, so that a page taller (or, in the right-hand
// notebook, wider) than the room the window has scrolls inside its tab instead of
// growing the window. The notebook sizes itself by its pages, hidden ones included:
// a tab that is hidden asks for no room, so a device family's tabs do not make room
// for another family's.

#include <QScrollArea>
#include <QSize>
#include <utility>

class QTabWidget;

namespace lorvex::gui {

class TabScroll : public QScrollArea {
  Q_OBJECT

 public:
  // Whole: the page is never narrower than its own minimum (it only scrolls up and
  // down); Scrolls: it may be, and then scrolls sideways too.
  enum class Width { Whole, Scrolls };

  TabScroll(QWidget* page, Width width, QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

  QWidget* page() const { return widget(); }
  // What sizeHint() gives while the tab is shown.
  QSize pageHint() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool tabShown() const;
  // What the page needs across: its minimum width and room for the vertical scroll bar.
  int pageWidth() const;

  Width width_;
  std::pair<QSize, QSize> told_;  // the hints the notebook was last asked to take
};

// Puts every page of `book` into a TabScroll, keeping each tab's place, caption,
// visibility and the current tab. The page stays the page its module and the tab
// registry know; pageIndex() finds its tab.
void scrollPages(QTabWidget* book, TabScroll::Width width);

// How much more room `book` would ask for if every one of its tabs were shown.
QSize hiddenTabsGrowth(const QTabWidget* book);

// The index of the tab that holds `page` (directly or through its TabScroll), or -1.
int pageIndex(const QTabWidget* book, const QWidget* page);

}  // namespace lorvex::gui
