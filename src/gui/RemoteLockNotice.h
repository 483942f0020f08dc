#pragma once
// The line beside a tab's write controls while a remote client holds the write lock:
// the window's own writes still go through (it is the operator's console), and the
// Connection tab's Local takes the lock back. Hidden otherwise. GUI thread.

class QGridLayout;
class QLabel;
class QWidget;

namespace lorvex::gui {

struct AppContext;

class RemoteLockNotice {
 public:
  // Adds the label to `grid` at `row`, across `columns`.
  RemoteLockNotice(AppContext& ctx, QWidget* page, QGridLayout* grid, int row, int columns);
  ~RemoteLockNotice();
  RemoteLockNotice(const RemoteLockNotice&) = delete;
  RemoteLockNotice& operator=(const RemoteLockNotice&) = delete;

  QLabel* label() const { return label_; }
  void refresh();

 private:
  AppContext& ctx_;
  QLabel* label_;
  int view_;
};

}  // namespace lorvex::gui
