#pragma once
// The main window: two notebooks side by side, the version entry in the menu bar,
// the tab modules of the window list, and the close protocol.

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QCloseEvent;
class QLabel;
class QTabWidget;

namespace lorvex::gui {

struct AppContext;
class WindowList;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
  ~MainWindow() override;

  // GUI thread, once, after the window was drawn: the menu bar and every tab module,
  // then the window's size at start (defaultSize() for its screen).
  void buildTabs();

  // The size at start on a screen whose free area is `available`: what every tab asks
  // for, within that area less room for a title bar and a task bar the window system
  // may not report. The window keeps it until the operator changes it: a page that
  // needs more room scrolls inside its tab.
  QSize defaultSize(const QSize& available) const;
  // The window's borders across; down, a title bar (40) and a task bar (48).
  static constexpr QSize kFrameAllowance{16, 88};

  // The close protocol. Ends the process through the exit hook (by default at once,
  // without static destructors, so that daemon loops still running cannot hold it back).
  void on_closing(int exitCode = 0);

  // What closing runs while connected; the Connection tab's disconnect sequence
  // goes here. Without one, the link is closed and `Connected` cleared.
  void setDisconnectHook(std::function<void()> hook) { disconnectHook_ = std::move(hook); }
  // Tests replace the process exit and shorten the wait for the loops (which ends
  // early once no thread is left).
  void setExitHook(std::function<void(int)> hook) { exitHook_ = std::move(hook); }
  void setShutdownWait(std::chrono::milliseconds wait) { shutdownWait_ = wait; }
  // How long closing waits for each log writer to write its last lines.
  void setLogFlushLimit(std::chrono::milliseconds limit) { logFlushLimit_ = limit; }

  // The status line of the log files: made at their first report (null before), so a
  // run whose logs are written shows none.
  QLabel* logStatusLine() const { return logStatus_; }

  QTabWidget* leftNotebook() const { return left_; }
  QTabWidget* rightNotebook() const { return right_; }
  WindowList& windowList() { return *windowList_; }
  AppContext& context() { return ctx_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showLogStatus(const std::string& text);  // GUI thread

  AppContext& ctx_;
  QTabWidget* left_ = nullptr;
  QTabWidget* right_ = nullptr;
  QLabel* logStatus_ = nullptr;
  std::unique_ptr<WindowList> windowList_;
  std::function<void()> disconnectHook_;
  std::function<void(int)> exitHook_;
  std::chrono::milliseconds shutdownWait_{std::chrono::seconds(4)};
  std::chrono::milliseconds logFlushLimit_{std::chrono::seconds(2)};
  bool closing_ = false;
};

}  // namespace lorvex::gui
