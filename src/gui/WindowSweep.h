#pragma once
// The Sweep tab, shown for lasers: the sweep's settings (what is stepped, from where to
// where or a list, the dwell, the cycles, one way or two), Start and Stop, the progress
// with the time left, and a live plot of the chosen reading against the stepped value,
// with the Graph tab's toolbar (Save, and Export CSV in the sweep's CSV shape). The
// sweep runs on a worker "Sweep" (session::sweep::SweepRun); its reports reach the
// widgets on the GUI thread.
//
// The widgets' object names, for the test hook: sweep-mode, sweep-start, sweep-stop,
// sweep-step, sweep-unit, sweep-list, sweep-dwell, sweep-cycles, sweep-two-way, sweep-reading,
// sweep-start-button, sweep-stop-button, sweep-progress, sweep-status, sweep-plot,
// sweep-toolbar.

#include <memory>
#include <string>
#include <vector>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/SweepEngine.h"
#include "session/SweepLogic.h"

class QObject;

namespace lorvex::gui {

class GraphPlot;
class GraphToolbar;

class WindowSweep : public TabModule {
 public:
  // Sweeps through the console's router; tests hand in transactions of their own.
  explicit WindowSweep(AppContext& ctx);
  WindowSweep(AppContext& ctx, session::sweep::Transactions transactions, session::sweep::Engine::Timing timing);
  ~WindowSweep() override;

  // GUI thread: the modes and readings the connected laser offers, kept where they stay.
  // The tab does so itself each time its page is shown.
  void refresh();
  // GUI thread: the buttons' actions.
  void startSweep();
  void stopSweep();

  // Applies a report of the sweep; GUI thread.
  void apply(const session::sweep::SweepReport& report);

  // What the tab shows, for the test hook and the window's tests.
  bool running() const { return running_; }
  int plotPoints() const;
  int stepsShown() const { return static_cast<int>(steps_.size()); }

  // The widgets, for the window's tests; null before init.
  QComboBox* modeMenu() const { return mode_; }
  QComboBox* readingMenu() const { return reading_; }
  QLabel* unitLabel() const { return unit_; }
  QLineEdit* startEntry() const { return start_; }
  QLineEdit* stopEntry() const { return stop_; }
  QLineEdit* stepEntry() const { return step_; }
  QLineEdit* listEntry() const { return list_; }
  QLineEdit* dwellEntry() const { return dwell_; }
  QLineEdit* cyclesEntry() const { return cycles_; }
  QCheckBox* twoWayBox() const { return twoWay_; }
  QPushButton* startButton() const { return startButton_; }
  QPushButton* stopButton() const { return stopButton_; }
  QLabel* progressLabel() const { return progress_; }
  QLabel* statusLabel() const { return status_; }
  GraphPlot* plot() const { return plot_; }
  GraphToolbar* toolbar() const { return toolbar_; }

 private:
  void build(QWidget* page) override;
  void modeChosen();
  void redraw();
  void setRunning(bool running);
  void setStatus(const std::string& text);

  session::sweep::Transactions transactions_;
  session::sweep::Engine::Timing timing_;

  QComboBox* mode_ = nullptr;
  QComboBox* reading_ = nullptr;
  QLabel* unit_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* stop_ = nullptr;
  QLineEdit* step_ = nullptr;
  QLineEdit* list_ = nullptr;
  QLineEdit* dwell_ = nullptr;
  QLineEdit* cycles_ = nullptr;
  QCheckBox* twoWay_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* status_ = nullptr;
  GraphPlot* plot_ = nullptr;
  GraphToolbar* toolbar_ = nullptr;
  QObject* showWatch_ = nullptr;

  // GUI thread: the mode the entries were filled for, and what the last sweep showed.
  std::string filledFor_;
  bool refreshing_ = false;
  bool running_ = false;
  std::vector<session::sweep::ReadingChoice> choices_;
  session::sweep::Plan plan_;
  std::string head_;
  std::vector<session::sweep::Step> steps_;

  std::unique_ptr<session::sweep::SweepRun> run_;
  // Last: it goes first, ending the sweep's worker while the rest exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
