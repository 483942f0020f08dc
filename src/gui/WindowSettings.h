#pragma once
// The Settings tab: the laser's output power, frequency and wavelength, fine tuning
// and Silk Sweep parameters, shown with their limits and written with Update; below
// them the laser-state controls (SettingsLaserPanel): output, hush mode and Silk Sweep
// buttons, the status line and the status-register monitor.

#include <functional>
#include <memory>
#include <optional>

#include "RemoteLockNotice.h"
#include "SettingsEntries.h"
#include "SettingsLaserPanel.h"
#include "TabModule.h"
#include "TabWorkers.h"
#include "session/SettingsUpdate.h"

namespace lorvex::gui {

class WindowSettings : public TabModule {
 public:
  explicit WindowSettings(AppContext& ctx);
  // `timing`: the monitor's start delay and period and the switch-on wait's pace.
  WindowSettings(AppContext& ctx, const SettingsLaserPanel::Timing& timing);

  // Fills the tab from the parameter store and the laser. Runs on the calling worker
  // (register reads included) and hands the widget changes to the GUI thread.
  void update_device();
  // Writes the entries to the laser, then refreshes the tab. Runs on a worker: the
  // Update button starts one per press.
  void set_device();

  // The linked entries' change handlers (GUI thread).
  void changefrequency() { entries_->changefrequency(); }
  void changewavelength() { entries_->changewavelength(); }
  void changeFTF() { entries_->changeFTF(); }
  void changeFTFnm() { entries_->changeFTFnm(); }

  // The laser-state refresh: reads the laser on the calling thread and hands the
  // change to the GUI thread; without an open link nothing changes.
  void statusupdate();

  // The widgets, for the window's tests; null before init.
  QGridLayout* grid() const { return grid_; }
  SettingsEntries* entries() const { return entries_.get(); }
  QPushButton* updateButton() const { return update_; }
  SettingsLaserPanel* laser() const { return laser_.get(); }
  // The cell of a laser-state row (14, 15, 16: button pairs; 19: status line).
  QWidget* reservedRow(int gridRow) const;

 private:
  void build(QWidget* page) override;
  void start() override;
  void applyDisplay(const session::settings::DisplayTexts& display,
                    const std::optional<session::settings::SilkSweepTexts>& sweep);
  // The filling, for the connect sequence's hook too, which may run after the tab has
  // gone: `self` is used only in what `post` hands to the GUI thread, which it drops then.
  static void updateDevice(AppContext& ctx, const TabWorkers::Poster& post, WindowSettings* self);
  // The entry texts Update reads, taken on the GUI thread; none when the tab goes
  // (or the console closes) before they come.
  std::optional<session::settings::EntryTexts> readEntries();
  // The refresh for the hook as well: `self` only in what `post` hands on.
  static void statusupdate(AppContext& ctx, const TabWorkers::Poster& post, WindowSettings* self);

  SettingsLaserPanel::Timing timing_;

  QGridLayout* grid_ = nullptr;
  std::unique_ptr<SettingsEntries> entries_;
  QPushButton* update_ = nullptr;
  std::unique_ptr<SettingsLaserPanel> laser_;
  std::unique_ptr<RemoteLockNotice> remoteNotice_;
  // Last: it goes first, ending the Update, button and monitor workers while the rest
  // still exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
