#include "WindowDevice.h"

#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "AppContext.h"
#include "Style.h"
#include "WrappingLabel.h"
#include "session/DeviceTable.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {
constexpr int kNameChars = 25;
constexpr int kValueChars = 20;
// Two empty rows above the table.
constexpr int kFirstTableRow = 2;
constexpr const char* kTerminating = "Terminating thread Device";
}  // namespace

WindowDevice::WindowDevice(AppContext& ctx, std::chrono::milliseconds period)
    : TabModule(ctx, "DeviceID", "Device"), period_(period), workers_(ctx) {}

void WindowDevice::build(QWidget* page) {
  DeviceInit = true;

  page->setFont(Style::textFont());
  auto* outer = new QVBoxLayout(page);
  grid_ = new QGridLayout;
  grid_->setHorizontalSpacing(0);
  grid_->setVerticalSpacing(0);
  grid_->setRowMinimumHeight(0, 20);
  grid_->setRowMinimumHeight(1, 20);
  grid_->setColumnStretch(1, 1);
  outer->addLayout(grid_);
  outer->addStretch(1);
  ctx_.parameters.Add_Parameter(keys::DEVICEPOPULATED, false);
}

void WindowDevice::start() {
  workers_.loop(
      "Device", {period_, period_}, [this] { UpdateInfo(); }, kTerminating, [this] { return tableWanted(); });
}

bool WindowDevice::tableWanted() {
  // A connect waits for the table: it clears the flag, shows the tab and wakes the loops,
  // so the table comes at once rather than at the next tick.
  return ctx_.ui.state("Device") && !ctx_.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue();
}

void WindowDevice::UpdateInfo() {
  if (ctx_.ui.state("Device")) {
    // A connect clears DEVICEPOPULATED to have the table built for the new device,
    // even when this loop did not see the tab hidden in between.
    if (DeviceInit || !ctx_.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue()) {
      const auto rows = session::DeviceTable::build(ctx_.parameters);
      workers_.post([this, rows] {
        for (std::size_t i = 0; i < rows.size(); ++i)
          place_table_entry(page_, static_cast<int>(i) + 1, QString::fromStdString(rows[i].first),
                            QString::fromStdString(rows[i].second));
        // Only the rows of the connected device remain.
        removeRowsFrom(rows.size());
      });
      DeviceInit = false;
      // Set after the labels are handed over: the connect sequence waits for it.
      ctx_.parameters.Add_Parameter(keys::DEVICEPOPULATED, true);
    }
  } else {
    DeviceInit = true;
    ctx_.parameters.Add_Parameter(keys::DEVICEPOPULATED, false);
  }
}

void WindowDevice::place_table_entry(QWidget* tab, int rowid, const QString& parameter, const QString& value) {
  if (!tab || !grid_ || rowid < 1) return;
  const auto slot = static_cast<std::size_t>(rowid - 1);
  if (tableentries.size() <= slot) tableentries.resize(slot + 1, {nullptr, nullptr});
  auto& [oldName, oldValue] = tableentries[slot];
  delete oldName;
  delete oldValue;

  QLabel* name = Style::sunkenLabel(parameter, kNameChars, tab);
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Values take the rest of the tab's width and break into lines beyond it (a release
  // text is longer than the column at the window's size).
  auto* shown = new WrappingLabel(value, tab);
  Style::makeSunken(shown, kValueChars);
  const int row = kFirstTableRow + rowid - 1;
  grid_->addWidget(name, row, 0, Qt::AlignLeft);
  grid_->addWidget(shown, row, 1);
  tableentries[slot] = {name, shown};
}

void WindowDevice::removeRowsFrom(std::size_t count) {
  for (std::size_t i = count; i < tableentries.size(); ++i) {
    delete tableentries[i].first;
    delete tableentries[i].second;
  }
  if (tableentries.size() > count) tableentries.resize(count);
}

std::vector<std::pair<QString, QString>> WindowDevice::shownRows() const {
  std::vector<std::pair<QString, QString>> rows;
  for (const auto& [name, value] : tableentries)
    if (name && value) rows.emplace_back(name->text(), value->text());
  return rows;
}

}  // namespace lorvex::gui
