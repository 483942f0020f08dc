#include "WindowSettings.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <future>

#include "AppContext.h"
#include "GuiPost.h"
#include "Style.h"

namespace lorvex::gui {

namespace {
using Row = SettingsEntries::Row;
}  // namespace

WindowSettings::WindowSettings(AppContext& ctx) : ctx_(ctx) {}

WindowSettings::~WindowSettings() {
  for (const auto& c : connections_) QObject::disconnect(c);
}

void WindowSettings::init(QTabWidget* notebook, bool active) {
  page_ = new QWidget;
  notebook->addTab(page_, "Settings");
  build(page_);
  ctx_.parameters.Add_Parameter("SHUTDOWN", false);
  if (!active) notebook->setTabVisible(notebook->indexOf(page_), false);
  ctx_.ui.register_("Settings", notebook, page_);
  // The connect sequence fills the tab through this; it may outlive the tab in tests.
  ctx_.hooks.update_device = [&ctx = ctx_, alive = std::weak_ptr<int>(alive_), self = this] {
    updateDevice(ctx, alive, self);
  };
  statusupdate();
}

void WindowSettings::build(QWidget* page) {
  page->setFont(Style::textFont(15));
  grid_ = new QGridLayout(page);
  grid_->setAlignment(Qt::AlignTop);
  grid_->setHorizontalSpacing(14);
  for (int row : {1, 11, 13}) grid_->setRowMinimumHeight(row, 20);
  for (int row : {17, 18, 20, 21}) grid_->setRowMinimumHeight(row, 40);

  entries_ = std::make_unique<SettingsEntries>(page, grid_, ctx_.parameters);

  update_ = new QPushButton("Update", page);
  grid_->addWidget(update_, 12, 0, 1, 5, Qt::AlignHCenter);
  connections_.push_back(QObject::connect(update_, &QPushButton::clicked, page, [this] {
    ctx_.threads.start("Settings-update",
                       [&ctx = ctx_, alive = std::weak_ptr<int>(alive_), self = this] { setDevice(ctx, alive, self); });
  }));

  // Button pairs share one cell each; the status line spans the five columns.
  for (int row : {14, 15, 16}) {
    auto* cell = new QWidget(page);
    auto* pair = new QHBoxLayout(cell);
    pair->setContentsMargins(0, 0, 0, 0);
    grid_->addWidget(cell, row, 0, 1, 5, Qt::AlignHCenter);
    reserved_[row] = cell;
  }
  auto* status = new QWidget(page);
  status->setLayout(new QHBoxLayout);
  status->layout()->setContentsMargins(0, 0, 0, 0);
  grid_->addWidget(status, 19, 0, 1, 5, Qt::AlignLeft);
  reserved_[19] = status;
}

QWidget* WindowSettings::reservedRow(int gridRow) const {
  const auto it = reserved_.find(gridRow);
  return it == reserved_.end() ? nullptr : it->second;
}

void WindowSettings::update_device() { updateDevice(ctx_, alive_, this); }

void WindowSettings::set_device() { setDevice(ctx_, alive_, this); }

void WindowSettings::updateDevice(AppContext& ctx, const std::weak_ptr<int>& alive, WindowSettings* self) {
  const settings::DisplayTexts display = settings::displayFromParameters(ctx.parameters);
  std::optional<settings::SilkSweepTexts> sweep;
  if (display.silkSweep) sweep = settings::readSilkSweep(ctx.parameters, ctx.router);
  postToGui([self, alive, display, sweep] {
    if (!alive.expired()) self->applyDisplay(display, sweep);
  });
  statusupdate();
}

void WindowSettings::applyDisplay(const settings::DisplayTexts& d,
                                  const std::optional<settings::SilkSweepTexts>& sweep) {
  if (!entries_) return;
  SettingsEntries& e = *entries_;
  // In the order of the rows: the entries set here run their handlers, which read
  // the limit labels set just before them.
  e.setLabels(Row::Power, d.power);
  e.setEntryText(Row::Power, d.powerEntry);
  e.setLabels(Row::Frequency, d.frequency);
  e.setEntryText(Row::Frequency, d.frequencyEntry);
  e.setLabels(Row::Wavelength, d.wavelength);
  e.setLabels(Row::FTF, d.ftf);
  e.setEntryText(Row::FTF, d.ftfEntry);
  e.setLabels(Row::FTFnm, d.ftfNm);
  if (sweep) {
    e.setLabels(Row::SweepRange, sweep->range);
    e.setEntryText(Row::SweepRange, sweep->rangeEntry);
    e.setLabels(Row::SweepSpeed, sweep->speed);
    e.setEntryText(Row::SweepSpeed, sweep->speedEntry);
    e.setLabels(Row::SweepTrigger, {"", "", sweep->triggerCurrent});
    e.setEntryText(Row::SweepTrigger, sweep->triggerEntry);
  }
  e.setSilkSweepVisible(sweep.has_value());
}

std::optional<settings::EntryTexts> WindowSettings::readEntries(const std::weak_ptr<int>& alive, WindowSettings* self) {
  const auto read = [self]() -> settings::EntryTexts {
    const SettingsEntries* e = self->entries_.get();
    if (!e) return {};
    return {e->entryText(Row::Frequency),  e->entryText(Row::Power),      e->entryText(Row::FTF),
            e->entryText(Row::SweepRange), e->entryText(Row::SweepSpeed), e->entryText(Row::SweepTrigger)};
  };
  if (QThread::currentThread() == QApplication::instance()->thread()) {
    if (alive.expired()) return std::nullopt;
    return read();
  }
  auto promise = std::make_shared<std::promise<settings::EntryTexts>>();
  auto future = promise->get_future();
  postToGui([promise, read, alive] {
    if (!alive.expired()) promise->set_value(read());
  });
  // The GUI thread is gone at shutdown, and with it any answer.
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void WindowSettings::setDevice(AppContext& ctx, const std::weak_ptr<int>& alive, WindowSettings* self) {
  const auto texts = readEntries(alive, self);
  if (!texts) return;
  const double fcf = ctx.parameters.Get_Parameter("FCF").asNumber().value_or(0.0);
  const settings::WritePlan plan = settings::planSetDevice(*texts, fcf, settings::silkSweepInUse(ctx.parameters));
  // Write results are not checked: the refresh shows what the laser holds.
  for (const auto& w : plan.writes) ctx.router.ITLA(w.reg, w.data, 1);
  if (!plan.complete) return;
  ctx.identification.GetPartialDeviceData();
  updateDevice(ctx, alive, self);
}

}  // namespace lorvex::gui
