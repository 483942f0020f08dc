#pragma once
// Drives the window from outside, through its widgets: the headless connect mode
// (--connect) and the line-command hook (--test-hook) that end-to-end tests, the
// benchmark and the screenshot script use.

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QTabWidget;

namespace lorvex::gui {

class MainWindow;
class WindowConnection;

class ConsoleDriver : public QObject {
 public:
  explicit ConsoleDriver(MainWindow& window);

  // Presses Connect, waits for the connect sequence and the first graph point (or
  // its failure), saves a picture to `screenshot` and closes: exit 0 on success,
  // 1 with the status line's text on failure.
  void connectHeadless(const QString& screenshot);

  // Presses Connect once the tabs have filled their pages.
  void connectAtStart();

  // Reads commands from standard input, one a line, on the thread "Test-hook", and
  // answers on standard output with lines beginning "hook: ". Besides its own verbs
  // (select, connect, disconnect, state, tab, screenshot, close; `file PATH` or
  // `file cancel` answers the next file dialog, to open or to save, such as the
  // Graph's Save and Export CSV; `sweep` answers the Sweep tab's running=0|1, steps,
  // points (drawn), progress and status lines, which `state` carries too as sweep-KEY)
  // it takes the generic ones of
  // WidgetFinder.h (press, set, check, choose, texts) on the shown pages.
  void startHook();

  // GUI thread: the lines "key=value" the hook's `state` answers with. They tell what
  // the window shows: a change a worker has posted but the GUI thread not yet applied
  // is not in them, so "connection=connected" comes with the connected look.
  std::vector<std::string> stateLines() const;

 private:
  WindowConnection* connection() const;
  int graphPoints() const;
  std::vector<std::string> sweepLines() const;
  std::string failureText() const;
  void command(const std::string& line);
  bool selectTab(const QString& caption);

  MainWindow& window_;
};

}  // namespace lorvex::gui
