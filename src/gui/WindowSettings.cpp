#include "WindowSettings.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <future>

#include "AppContext.h"
#include "Style.h"
#include "session/LaserState.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {
using Row = SettingsEntries::Row;
using namespace std::chrono_literals;
}  // namespace

WindowSettings::WindowSettings(AppContext& ctx) : WindowSettings(ctx, SettingsLaserPanel::Timing{}) {}

WindowSettings::WindowSettings(AppContext& ctx, const SettingsLaserPanel::Timing& timing)
    : TabModule(ctx, "Settings", "Settings"), timing_(timing), workers_(ctx) {}

void WindowSettings::start() {
  ctx_.parameters.Add_Parameter(keys::SHUTDOWN, false);
  // The connect sequence fills the tab through this; it may outlive the tab in tests.
  ctx_.hooks.update_device = [&ctx = ctx_, post = workers_.poster(), self = this] { updateDevice(ctx, post, self); };
  // On the GUI thread: without an open link (as at start) it reads nothing and changes nothing.
  laser_->apply(session::statusupdate(ctx_.router, ctx_.parameters));
  laser_->startMonitor();
}

void WindowSettings::build(QWidget* page) {
  grid_ = Style::pageGrid(page, Qt::AlignTop, {1, 11, 13}, 20);
  grid_->setHorizontalSpacing(10);
  for (int row : {17, 18, 20, 21}) grid_->setRowMinimumHeight(row, 40);

  entries_ = std::make_unique<SettingsEntries>(page, grid_, ctx_.parameters);

  update_ = new QPushButton("Update", page);
  grid_->addWidget(update_, 12, 0, 1, 5, Qt::AlignHCenter);
  connections_.push_back(QObject::connect(update_, &QPushButton::clicked, page,
                                          [this] { workers_.start("Settings-update", [this] { set_device(); }); }));

  laser_ = std::make_unique<SettingsLaserPanel>(page, grid_, *entries_, ctx_, workers_, timing_);
  remoteNotice_ = std::make_unique<RemoteLockNotice>(ctx_, page, grid_, 13, 5);
}

QWidget* WindowSettings::reservedRow(int gridRow) const { return laser_ ? laser_->cell(gridRow) : nullptr; }

void WindowSettings::statusupdate() { statusupdate(ctx_, workers_.poster(), this); }

void WindowSettings::statusupdate(AppContext& ctx, const TabWorkers::Poster& post, WindowSettings* self) {
  const session::LaserPanel change = session::statusupdate(ctx.router, ctx.parameters);
  // A default LaserPanel means there is nothing to change, so no work is posted to the GUI thread.
  if (change == session::LaserPanel{}) return;
  post([self, change] {
    if (self->laser_) self->laser_->apply(change);
  });
}

void WindowSettings::update_device() { updateDevice(ctx_, workers_.poster(), this); }

void WindowSettings::updateDevice(AppContext& ctx, const TabWorkers::Poster& post, WindowSettings* self) {
  const session::settings::DisplayTexts display = session::settings::displayFromParameters(ctx.parameters);
  std::optional<session::settings::SilkSweepTexts> sweep;
  if (display.silkSweep) sweep = session::settings::readSilkSweep(ctx.parameters, ctx.router);
  post([self, display, sweep] { self->applyDisplay(display, sweep); });
  statusupdate(ctx, post, self);
}

void WindowSettings::applyDisplay(const session::settings::DisplayTexts& d,
                                  const std::optional<session::settings::SilkSweepTexts>& sweep) {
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
  laser_->setSweepButtonsVisible(sweep.has_value());
}

std::optional<session::settings::EntryTexts> WindowSettings::readEntries() {
  const auto read = [this]() -> session::settings::EntryTexts {
    const SettingsEntries* e = entries_.get();
    if (!e) return {};
    return {e->entryText(Row::Frequency),  e->entryText(Row::Power),      e->entryText(Row::FTF),
            e->entryText(Row::SweepRange), e->entryText(Row::SweepSpeed), e->entryText(Row::SweepTrigger)};
  };
  if (QThread::currentThread() == QApplication::instance()->thread()) return read();

  auto promise = std::make_shared<std::promise<session::settings::EntryTexts>>();
  auto future = promise->get_future();
  // Runs only while the tab exists.
  workers_.post([promise, read] { promise->set_value(read()); });
  // Without an answer when the tab goes or the console closes (their stop ends the wait
  // at once), or when the GUI thread does not come round to it.
  const bool answered = workers_.waitFor(5s, 20ms, [&] { return future.wait_for(0s) == std::future_status::ready; });
  if (!answered) return std::nullopt;
  return future.get();
}

void WindowSettings::set_device() {
  const auto texts = readEntries();
  if (!texts) return;
  const double fcf = ctx_.parameters.Get_Parameter(keys::FCF).asNumber().value_or(0.0);
  const session::settings::WritePlan plan =
      session::settings::planSetDevice(*texts, fcf, session::settings::silkSweepInUse(ctx_.parameters));
  {
    // One transaction: a remote client's write cannot land between the two frequency
    // registers. Write results are not checked: the refresh shows what the laser holds.
    ITLARouting::Transaction writes = ctx_.router.transaction();
    for (const auto& w : plan.writes) writes.ITLA(w.reg, w.data, 1);
  }
  if (plan.stoppedAt) {
    // The entry that ended the update shows why nothing after it was written.
    workers_.post([this, row = SettingsEntries::rowOf(*plan.stoppedAt)] {
      if (entries_) entries_->markRefused(row);
    });
  }
  if (!plan.complete) return;
  ctx_.identification.GetPartialDeviceData();
  update_device();
}

}  // namespace lorvex::gui
