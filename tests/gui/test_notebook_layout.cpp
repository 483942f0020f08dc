// A notebook on the window: a text change on one of its pages repaints that text and
// not the whole notebook, and a page that grows still grows the notebook.

#include <gtest/gtest.h>

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <chrono>
#include <vector>

#include "GuiTestSupport.h"
#include "NotebookLayout.h"

using namespace std::chrono_literals;
using lorvex::gui::keepNotebookLayout;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;

namespace {

// Keeps the area of every paint event a widget receives.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  std::vector<QRect> painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
    return false;
  }
};

// A window laid out as the console's: a notebook aligned to the top of its cell, its
// page a grid with a button over a caption and a value.
struct NotebookWindow {
  QWidget window;
  QTabWidget* book = new QTabWidget(&window);
  QLabel* value = new QLabel("1.00 dBm");
  PaintRecorder* bookPaints = nullptr;
  PaintRecorder* valuePaints = nullptr;

  NotebookWindow() {
    auto* grid = new QGridLayout(&window);
    keepNotebookLayout(book);
    grid->addWidget(book, 0, 0, Qt::AlignTop);
    auto* page = new QWidget;
    auto* pageGrid = new QGridLayout(page);
    pageGrid->addWidget(new QPushButton("RESET"), 0, 0, 1, 2);
    pageGrid->addWidget(new QLabel("Output power"), 1, 0);
    pageGrid->addWidget(value, 1, 1, Qt::AlignLeft);
    book->addTab(page, "Graph");
    window.resize(600, 800);
    bookPaints = new PaintRecorder(book);
    valuePaints = new PaintRecorder(value);
    window.show();
  }

  // Runs the posted layout requests and repaints to their end.
  static void settle() {
    for (int i = 0; i < 20; ++i) runPosted();
  }
};

TEST(NotebookLayout, ATextChangeOnAPageRepaintsTheTextAndNotTheWholeNotebook) {
  NotebookWindow w;
  ASSERT_TRUE(waitFor([&] { return !w.bookPaints->painted.empty(); }, 10s)) << "the window was never painted";
  NotebookWindow::settle();
  w.bookPaints->painted.clear();
  w.valuePaints->painted.clear();

  // Same width: the notebook's sizes stay as they are.
  w.value->setText("2.00 dBm");
  ASSERT_TRUE(waitFor([&] { return !w.valuePaints->painted.empty(); }, 10s)) << "the new text was never painted";
  NotebookWindow::settle();

  const QRect valueArea(w.value->mapTo(w.book, QPoint(0, 0)), w.value->size());
  for (const QRect& r : w.bookPaints->painted)
    EXPECT_TRUE(valueArea.contains(r)) << "the notebook repainted " << r.x() << "," << r.y() << " " << r.width() << "x"
                                       << r.height() << " for a text change in " << valueArea.x() << ","
                                       << valueArea.y() << " " << valueArea.width() << "x" << valueArea.height();
}

TEST(NotebookLayout, APageThatGrowsStillGrowsTheNotebook) {
  NotebookWindow w;
  ASSERT_TRUE(waitFor([&] { return !w.bookPaints->painted.empty(); }, 10s)) << "the window was never painted";
  NotebookWindow::settle();
  const int before = w.book->height();

  w.value->setText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_TRUE(waitFor([&] { return w.book->height() > before + 50; }, 10s))
      << "the notebook stayed " << before << " high; now " << w.book->height();
  // Its page is laid out into the new height too: the whole text lies on it.
  const QWidget* page = w.book->currentWidget();
  EXPECT_TRUE(waitFor([&] { return page->height() > w.value->geometry().bottom(); }, 10s))
      << "page " << page->height() << " high, the text ends at " << w.value->geometry().bottom();
}

}  // namespace
