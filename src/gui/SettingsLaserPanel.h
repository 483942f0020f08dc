#pragma once
// The Settings tab's lower half: the button pairs that switch the laser's output, hush
// mode and Silk Sweep, the status line, and the status-register monitor with its loop
// "Settings-pending". The actions are the core's LaserSwitch, each press on a worker of
// its own; their reports reach the GUI thread through the tab's sink.

#include <QMetaObject>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "session/LaserState.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace lorvex::session {
struct CoreContext;
}

namespace lorvex::gui {

class SettingsEntries;
class TabWorkers;

class SettingsLaserPanel final {
 public:
  enum class Button { Enable, Disable, EnableHush, DisableHush, EnableSweep, DisableSweep };
  static constexpr int kButtons = 6;
  // In the order of their rows.
  enum class Monitor { StatusF, StatusW, Pending };
  static constexpr int kMonitors = 3;

  struct Timing {
    std::chrono::milliseconds monitorStart{1000};  // after init
    std::chrono::milliseconds monitorPeriod{1000};
    std::chrono::milliseconds turnOnPoll{500};  // NOP reads of the switch-on wait
  };

  // Builds the rows of the lower half into `grid` of `page`. `entries` holds the power,
  // frequency and wavelength entries this half hides and shows.
  SettingsLaserPanel(QWidget* page, QGridLayout* grid, SettingsEntries& entries, session::CoreContext& core,
                     TabWorkers& workers, const Timing& timing);
  ~SettingsLaserPanel();
  SettingsLaserPanel(const SettingsLaserPanel&) = delete;
  SettingsLaserPanel& operator=(const SettingsLaserPanel&) = delete;

  // Starts `monitor_pending` on "Settings-pending" after the start delay.
  void startMonitor();
  // One pass of the monitor loop (it reads only while Connected and Interupts).
  void monitor_pending();

  // GUI thread.
  void apply(const session::LaserPanel& change);
  void applyMonitor(const session::MonitorTexts& texts);
  // update_device shows both Silk Sweep buttons for a laser that has Silk Sweep and
  // hides both otherwise; the refresh after it decides which one stays.
  void setSweepButtonsVisible(bool visible);

  // The widgets, for the tab and its tests.
  QPushButton* button(Button b) const { return buttons_[static_cast<std::size_t>(b)]; }
  QLabel* statusLine() const { return status_; }
  QLabel* monitorValue(Monitor m) const { return monitorValues_[static_cast<std::size_t>(m)]; }
  // The cell of row 14, 15 or 16 (a button pair) or 19 (the status line); else null.
  QWidget* cell(int gridRow) const;

  session::LaserSwitch& laserSwitch() { return switch_; }

 private:
  void build(QWidget* page, QGridLayout* grid);
  // A press starts `action` on a new worker named `thread`.
  void onPress(Button b, const char* thread, std::function<void()> action);

  SettingsEntries& entries_;
  session::CoreContext& core_;
  TabWorkers& workers_;
  Timing timing_;
  std::array<QPushButton*, kButtons> buttons_{};
  std::array<QWidget*, 3> pairCells_{};
  QLabel* status_ = nullptr;
  std::array<QLabel*, kMonitors> monitorValues_{};
  std::vector<QMetaObject::Connection> connections_;
  session::LaserSwitch switch_;
};

}  // namespace lorvex::gui
