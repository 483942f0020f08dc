/*
 * Builds the laser buttons, status line and register monitor, and joins them to worker threads. A
 * press starts a worker that runs one action of switch_; the action's LaserPanel reports come back
 * through the sink to apply(), which shows, hides and relabels widgets. The monitor takes a
 * similar path: startMonitor() sets up a loop, monitor_pending() reads the registers on it, and
 * applyMonitor() is posted to write the labels.
 */
#include "SettingsLaserPanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QWidget>
#include <optional>

#include "SettingsEntries.h"
#include "Style.h"
#include "TabWorkers.h"
#include "session/CoreContext.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

using Row = SettingsEntries::Row;
using session::Visibility;

// gridRow picks the pair's cell as gridRow - 14, so it must stay within 14 to 16.
struct ButtonKind {
  const char* text;
  int gridRow;
  bool shownAtStart;
};

// In the order of SettingsLaserPanel::Button; each pair shares the cell of its row.
constexpr ButtonKind kButtonKinds[SettingsLaserPanel::kButtons] = {
    {"Enable", 14, true},        {session::kDisableText, 14, false}, {"Enable Hush", 15, true},
    {"Disable Hush", 15, false}, {"Enable SilkSweep", 16, false},    {"Disable SilkSweep", 16, false},
};

constexpr int kStatusRow = 19;
// Each monitor takes two rows, name over bits: 22 and 23, 24 and 25, 26 and 27.
constexpr int kFirstMonitorRow = 22;
constexpr int kMonitorColumn = 4;
constexpr int kMonitorSpanStart = 2;
constexpr int kMonitorPoints = 10;
// In the order of SettingsLaserPanel::Monitor; each name has its bits in the row below.
constexpr const char* kMonitorNames[SettingsLaserPanel::kMonitors] = {"StatusF (0x20)", "StatusW (0x21)",
                                                                      "Pending (0x00)"};

constexpr const char* kTerminating = "Terminating thread Settings";

// Keep leaves the widget as it is, so a report can name just the widgets it changes.
void applyTo(QWidget* w, Visibility v) {
  if (v != Visibility::Keep) w->setVisible(v == Visibility::Shown);
}

}  // namespace

SettingsLaserPanel::SettingsLaserPanel(QWidget* page, QGridLayout* grid, SettingsEntries& entries,
                                       session::CoreContext& core, TabWorkers& workers, const Timing& timing)
    : entries_(entries),
      core_(core),
      workers_(workers),
      timing_(timing),
      switch_(core.router, core.parameters, core.measurements, workers.group(),
              workers.sink<session::LaserPanel>([this](const session::LaserPanel& change) { apply(change); }),
              session::LaserSwitch::Timing{timing.turnOnPoll, std::nullopt}) {
  // The buttons have to exist before onPress() connects to them.
  build(page, grid);
  onPress(Button::Enable, "Settings-enable", [this] { switch_.enable_device(); });
  onPress(Button::Disable, "Settings-disable", [this] { switch_.disable_device(); });
  onPress(Button::EnableHush, "Settings-enablehush", [this] { switch_.enablehush_device(); });
  onPress(Button::DisableHush, "Settings-disablehush", [this] { switch_.disablehush_device(); });
  onPress(Button::EnableSweep, "Settings-enablesweep", [this] { switch_.enablesweep(); });
  onPress(Button::DisableSweep, "Settings-disablesweep", [this] { switch_.disablesweep(); });
}

// The click handlers capture this, and the buttons belong to cells of the page, which may outlive
// the panel.
SettingsLaserPanel::~SettingsLaserPanel() {
  for (const auto& c : connections_) QObject::disconnect(c);
}

void SettingsLaserPanel::build(QWidget* page, QGridLayout* grid) {
  // Hidden entries keep their cells, so the rows do not shift while the laser switches.
  for (Row row : {Row::Power, Row::Frequency, Row::Wavelength}) {
    QSizePolicy policy = entries_.entry(row)->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    entries_.entry(row)->setSizePolicy(policy);
  }

  // A pair shares one horizontal layout, where a hidden button takes no room, so the visible one
  // sits centred across the five columns. Indexes 0 to 2 become grid rows 14 to 16.
  for (std::size_t i = 0; i < pairCells_.size(); ++i) {
    auto* cell = new QWidget(page);
    auto* pair = new QHBoxLayout(cell);
    pair->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(cell, 14 + static_cast<int>(i), 0, 1, 5, Qt::AlignHCenter);
    pairCells_[i] = cell;
  }
  for (int i = 0; i < kButtons; ++i) {
    const ButtonKind& kind = kButtonKinds[i];
    QWidget* cell = pairCells_[static_cast<std::size_t>(kind.gridRow - 14)];
    auto* b = new QPushButton(kind.text, cell);
    cell->layout()->addWidget(b);
    // The button already has its parent here; showing one without a parent would open a window of
    // its own.
    b->setVisible(kind.shownAtStart);
    buttons_[static_cast<std::size_t>(i)] = b;
  }

  status_ = new QLabel("status: ", page);
  grid->addWidget(status_, kStatusRow, 0, 1, 5, Qt::AlignLeft);

  const QFont small = Style::textFont(kMonitorPoints);
  for (int i = 0; i < kMonitors; ++i) {
    const int row = kFirstMonitorRow + 2 * i;
    auto* name = new QLabel(kMonitorNames[i], page);
    auto* value = new QLabel(page);
    for (QLabel* l : {name, value}) {
      l->setFont(small);
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Right-aligned in column 4, reaching back over the limits: sixteen bits are wider
    // than the values above them and would widen the column.
    grid->addWidget(name, row, kMonitorSpanStart, 1, kMonitorColumn - kMonitorSpanStart + 1, Qt::AlignRight);
    grid->addWidget(value, row + 1, kMonitorSpanStart, 1, kMonitorColumn - kMonitorSpanStart + 1, Qt::AlignRight);
    monitorValues_[static_cast<std::size_t>(i)] = value;
  }
}

// The thread name is captured as a pointer, not copied, so it must point to text that lives as
// long as the connection; the callers pass literals. The action is copied into the handler and
// runs on the worker, so it must not touch widgets.
void SettingsLaserPanel::onPress(Button b, const char* thread, std::function<void()> action) {
  connections_.push_back(QObject::connect(button(b), &QPushButton::clicked, button(b),
                                          [this, thread, action] { workers_.start(thread, action); }));
}

QWidget* SettingsLaserPanel::cell(int gridRow) const {
  if (gridRow >= 14 && gridRow <= 16) return pairCells_[static_cast<std::size_t>(gridRow - 14)];
  return gridRow == kStatusRow ? status_ : nullptr;
}

// The two buttons of a pair are set from separate fields, so a swap needs both: hiding Enable with
// disable at Keep would leave Disable as it was.
void SettingsLaserPanel::apply(const session::LaserPanel& p) {
  applyTo(button(Button::Enable), p.enable);
  applyTo(button(Button::Disable), p.disable);
  applyTo(button(Button::EnableHush), p.enableHush);
  applyTo(button(Button::DisableHush), p.disableHush);
  applyTo(button(Button::EnableSweep), p.enableSweep);
  applyTo(button(Button::DisableSweep), p.disableSweep);
  applyTo(entries_.entry(Row::Power), p.power);
  applyTo(entries_.entry(Row::Frequency), p.frequency);
  applyTo(entries_.entry(Row::Wavelength), p.wavelength);
  if (p.disableText) button(Button::Disable)->setText(QString::fromStdString(*p.disableText));
  if (p.status) status_->setText(QString::fromStdString(*p.status));
}

void SettingsLaserPanel::applyMonitor(const session::MonitorTexts& t) {
  // A read that brought nothing leaves its label as it was.
  const auto set = [this](Monitor m, const std::optional<std::string>& text) {
    if (text) monitorValue(m)->setText(QString::fromStdString(*text));
  };
  set(Monitor::StatusF, t.statusF);
  set(Monitor::StatusW, t.statusW);
  set(Monitor::Pending, t.pending);
}

void SettingsLaserPanel::setSweepButtonsVisible(bool visible) {
  button(Button::EnableSweep)->setVisible(visible);
  button(Button::DisableSweep)->setVisible(visible);
}

// With the default timing the loop waits 1000 ms before its first pass and then keeps a period of
// 1000 ms.
void SettingsLaserPanel::startMonitor() {
  workers_.loop(
      "Settings-pending", {timing_.monitorStart, timing_.monitorPeriod}, [this] { monitor_pending(); }, kTerminating);
}

// Runs on the loop's thread, where labels must not be touched, so the texts are copied into the
// posted callback. A pass that read nothing posts nothing; with one text set, applyMonitor() still
// gets the whole struct and skips the rest.
void SettingsLaserPanel::monitor_pending() {
  const session::MonitorTexts texts = session::monitorPass(core_.router, core_.parameters);
  if (texts.pending || texts.statusF || texts.statusW) workers_.post([this, texts] { applyMonitor(texts); });
}

}  // namespace lorvex::gui
