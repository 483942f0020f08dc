#pragma once
// The Graph tab: one measurement drawn over a chosen look-back time, the latest
// values of four measurements beside the radio buttons that choose the drawn one,
// and the console's polling thread "Graph-updateinit".

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/GraphPolling.h"

class QButtonGroup;
class QRadioButton;

namespace lorvex::gui {

class GraphPlot;
class GraphToolbar;

class WindowGraph : public TabModule {
 public:
  explicit WindowGraph(AppContext& ctx);
  ~WindowGraph() override;

  void init(QTabWidget* notebook, bool active) override;

  // Any thread.
  void start_measurement() { polling_->start_measurement(); }
  void Set_config(int ch = 0, std::optional<int> chset = std::nullopt) { polling_->Set_config(ch, chset); }
  void resetgraph(bool complete = false) { polling_->resetgraph(complete); }
  std::pair<double, double> getlookbacktime() const { return polling_->getlookbacktime(); }
  session::GraphPolling::ParameterName getParameterName() const { return polling_->getParameterName(); }

  session::GraphPolling& polling() { return *polling_; }

  // The widgets, for the window's tests; null before init.
  GraphPlot* plot() const { return plot_; }
  GraphToolbar* toolbar() const { return toolbar_; }
  QComboBox* lookBackMenu() const { return lookBack_; }
  QRadioButton* radio(int i) const { return radios_[static_cast<std::size_t>(i)]; }
  QLabel* valueLabel(int i) const { return values_[static_cast<std::size_t>(i)]; }
  QPushButton* resetButton() const { return reset_; }

  // Shows a display update; GUI thread.
  void apply(const session::GraphPolling::Display& display);

 private:
  void build(QWidget* page) override;
  void start() override;
  void radioClicked(int i);

  std::unique_ptr<session::GraphPolling> polling_;

  GraphPlot* plot_ = nullptr;
  GraphToolbar* toolbar_ = nullptr;
  QComboBox* lookBack_ = nullptr;
  std::array<QRadioButton*, 4> radios_{};
  std::array<int, 4> radioValues_{0, 1, 2, 3};
  std::array<QLabel*, 4> values_{};
  QButtonGroup* group_ = nullptr;
  QPushButton* reset_ = nullptr;
  // Last: it runs the polling threads (the destructor has polling_ stop them first)
  // and drops what they posted once the tab is gone.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
