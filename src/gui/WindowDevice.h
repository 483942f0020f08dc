#pragma once
// The DeviceID tab: a two-column table of what identification learned about the
// connected device, built by the "Device" loop once per enabling of the tab.

#include <QString>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "TabModule.h"
#include "TabWorkers.h"

class QGridLayout;
class QLabel;
class QWidget;

namespace lorvex::gui {

struct AppContext;

class WindowDevice : public TabModule {
 public:
  // `period` is the loop's period and its start delay (2 s; tests use less).
  explicit WindowDevice(AppContext& ctx, std::chrono::milliseconds period = std::chrono::seconds(2));

  void init(QTabWidget* notebook, bool active) override;

  // One pass of the loop "Device".
  void UpdateInfo();

  // GUI thread: places row `rowid` (from 1), replacing a row already there.
  void place_table_entry(QWidget* tab, int rowid, const QString& parameter, const QString& value);

  QWidget* page() const { return tab_; }
  // GUI thread: the (name, value) texts of the rows placed.
  std::vector<std::pair<QString, QString>> shownRows() const;

 private:
  void removeRowsFrom(std::size_t count);  // GUI thread

  AppContext& ctx_;
  std::chrono::milliseconds period_;
  std::atomic<bool> DeviceInit{true};
  QWidget* tab_ = nullptr;
  QGridLayout* grid_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> tableentries;  // GUI thread only
  // Last: it goes first, ending the loop while the rest still exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
