#pragma once
// The console's polling thread and the Graph tab's state behind the widgets.
// The thread advances the measurement polling ten times a second, serves the
// flags other tabs set, and computes the display update at most twice a second;
// it hands each update to a sink and never touches a widget. Its threads run in
// the owner's WorkerGroup, whose stop (or ending: SHUTDOWN) ends their rests at once.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "session/GraphLogic.h"

namespace lorvex {
class Measurementlog;
class Measurements;
class Parameters;
class WorkerGroup;
}  // namespace lorvex

namespace lorvex::session {

class GraphPolling {
 public:
  static constexpr const char* kThreadName = "Graph-updateinit";
  static constexpr std::chrono::milliseconds kStep{100};
  static constexpr double kRefreshSeconds = 0.5;

  // What the widgets show after one display update, as copies.
  struct Display {
    int start = 0;                      // row shown by the first radio button
    std::array<std::string, 4> labels;  // radio button texts
    std::array<int, 4> values{};        // rows the radio buttons stand for
    std::array<std::string, 4> texts;   // value labels
    int drawn = 0;                      // row drawn, whose button is checked
    graph::GraphFrame frame;
    bool noTrace = false;  // a device without rows: no radio buttons or values, the frame says why
  };
  using Sink = std::function<void(Display)>;

  struct ParameterName {
    std::string measurement;
    double span = 0, step = 0, lowest = 0, highest = 0;
  };

  // `workers` runs the polling threads and outlives this object; its ending is SHUTDOWN.
  GraphPolling(Parameters& parameters, Measurements& measurements, Measurementlog& series, WorkerGroup& workers);
  // Stops the polling threads and waits (bounded) for them.
  ~GraphPolling();
  GraphPolling(const GraphPolling&) = delete;
  GraphPolling& operator=(const GraphPolling&) = delete;

  // Called on the polling thread with every display update.
  void setSink(Sink sink);
  // Whether a device without measurements to draw (an LXAM1xx) is connected: while it
  // is, the graph says so once instead of keeping its placeholders. Set before the
  // polling starts.
  void setTextDevice(std::function<bool()> connected) { textDevice_ = std::move(connected); }

  void Set_config(int ch = 0, std::optional<int> chset = std::nullopt);
  void start_measurement();
  void resetgraph(bool complete = false);
  // The RESET button: resetgraph(false), and the x axis counts from the press.
  void pressReset();
  // (window, x step) of the chosen look-back option.
  std::pair<double, double> getlookbacktime() const;
  ParameterName getParameterName() const;

  void setSelected(int row) { selected_ = row; }
  int selected() const { return selected_; }
  void setLookBack(int index) { lookBack_ = index; }
  int lookBack() const { return lookBack_; }
  bool collectData() const { return collect_data_; }
  double resettime() const { return resettime_; }
  std::shared_ptr<const graph::DisplayConfiguration> configuration() const;

  // One pass of the polling loop; false when the pass started a new thread and this one is to end.
  bool pollStep();
  // The display update: acts when more than kRefreshSeconds have passed since the last one.
  void displayUpdate();
  // The update as it would be shown now, without the rate limit or the sink.
  Display computeDisplay();

  // Ends the polling threads without the terminating line and waits (bounded) for them,
  // for an owner that goes away before SHUTDOWN. Stops the whole WorkerGroup.
  void stop();

 private:
  void UpdateReadings();
  graph::GraphFrame graphUpdate(const graph::DisplayRow& row);
  bool flag(const char* name) const;
  void showNoTrace();
  void post(Display display);

  Parameters& parameters_;
  Measurements& measurements_;
  Measurementlog& series_;
  WorkerGroup& workers_;

  std::atomic<bool> collect_data_{false};
  std::atomic<double> resettime_{0.0};
  std::atomic<double> lastRefresh_{-1e300};
  std::atomic<int> selected_{0};
  std::atomic<int> firstShown_{0};
  std::atomic<int> lookBack_{graph::defaultLookBackIndex()};
  std::atomic<bool> fromReset_{false};  // the x axis counts from the RESET button's press
  std::function<bool()> textDevice_;
  std::atomic<bool> noTraceShown_{false};

  mutable std::mutex mutex_;  // guards the configuration pointer and the sink
  std::shared_ptr<const graph::DisplayConfiguration> setupconf_;
  Sink sink_;

  // The owner is going away: the threads end without the console's terminating line.
  std::atomic<bool> quiet_{false};
};

}  // namespace lorvex::session
