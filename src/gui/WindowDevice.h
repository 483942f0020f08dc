#pragma once
// The DeviceID tab: a two-column table of what identification learned about the
// connected device, built by the "Device" loop once per enabling of the tab, at once
// when a connect asks for it (the tab shown with DEVICEPOPULATED cleared).

#include <QString>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "TabModule.h"
#include "TabWorkers.h"

namespace lorvex::gui {

class WindowDevice : public TabModule {
 public:
  // `period` is the loop's period and its start delay (2 s; tests use less).
  explicit WindowDevice(AppContext& ctx, std::chrono::milliseconds period = std::chrono::seconds(2));

  // One pass of the loop "Device".
  void UpdateInfo();

  // GUI thread: places row `rowid` (from 1), replacing a row already there.
  void place_table_entry(QWidget* tab, int rowid, const QString& parameter, const QString& value);

  // GUI thread: the (name, value) texts of the rows placed.
  std::vector<std::pair<QString, QString>> shownRows() const;

 private:
  void build(QWidget* page) override;
  void start() override;
  void removeRowsFrom(std::size_t count);  // GUI thread
  // The tab shows and its table is not built: the loop's next pass is due now.
  bool tableWanted();

  std::chrono::milliseconds period_;
  std::atomic<bool> DeviceInit{true};
  QGridLayout* grid_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> tableentries;  // GUI thread only
  // Last: it goes first, ending the loop while the rest still exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
