#include "NotebookLayout.h"

#include <QEvent>
#include <QSize>
#include <QTabBar>
#include <QTabWidget>
#include <optional>

namespace lorvex::gui {

namespace {

class LayoutRequestFilter : public QObject {
 public:
  explicit LayoutRequestFilter(QTabWidget* book) : QObject(book), book_(book) { book->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != book_ || event->type() != QEvent::LayoutRequest) return false;
    const Sizes now = sizes();
    const bool unchanged = last_ && *last_ == now;
    last_ = now;
    return unchanged;
  }

 private:
  // What the notebook's layout of its tab bar and page stack depends on, and what its
  // own parent lays it out by.
  struct Sizes {
    QSize size, hint, minimum, tabBar;
    int tabs = 0;
    bool operator==(const Sizes&) const = default;
  };
  Sizes sizes() const {
    return {book_->size(), book_->sizeHint(), book_->minimumSizeHint(), book_->tabBar()->sizeHint(), book_->count()};
  }

  QTabWidget* book_;
  std::optional<Sizes> last_;
};

}  // namespace

void keepNotebookLayout(QTabWidget* book) {
  if (book) new LayoutRequestFilter(book);
}

}  // namespace lorvex::gui
