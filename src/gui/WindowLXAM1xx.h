#pragma once
// The LXAM1xx tab: the text device's part and serial number, firmware version, power
// and wavelength ranges and its power reading, refreshed by the loop
// "LXAM1xx-pending"; the wavelength setting; and the firmware update offered when a
// newer firmware exists. What it sends and computes lives in session::LXAM1xxLogic;
// this file lays out the widgets and hands changes to the GUI thread.
//
// Object names, for the test hook's commands (set, press, check) and `texts`:
//   lxam-partnumber        the part number
//   lxam-serial            the serial number
//   lxam-version           the firmware version ("TS 210")
//   lxam-fwupdate          the button "FW Update Available"
//   lxam-highspeed         the check box "High Speed"
//   lxam-power-range       "-10 - 10 dBm"
//   lxam-wavelength-range  "1527 - 1567 nm"
//   lxam-wavelength        the wavelength entry (nm)
//   lxam-update            the button "Update"
//   lxam-power             the power reading
//   lxam-progress          the firmware update's progress (hidden unless one runs or failed)

#include <chrono>
#include <functional>
#include <memory>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/LXAM1xxLogic.h"

namespace lorvex::gui {

class WindowLXAM1xx : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds startDelay{1000};  // before the monitor's first pass
    session::LXAM1xxLogic::Timing logic{};
  };

  // Talks to the device through the console's router; tests hand in a link, its rate
  // and the text mode of their own.
  explicit WindowLXAM1xx(AppContext& ctx);
  WindowLXAM1xx(AppContext& ctx, RegisterLink& link, LinkRate& rate, std::function<bool()> scpiActive, Timing timing);

  // The buttons (GUI thread): each press runs on a worker of its own.
  void set_device();
  void updatefirmware();

  session::LXAM1xxLogic& logic() { return *logic_; }
  // The "High Speed" box, 0 or 1.
  int highspeed() const { return highspeed_; }

  // The widgets, for the window's tests; null before init.
  QGridLayout* grid() const { return grid_; }
  QLabel* partnumber() const { return partnumber_; }
  QLabel* serialnumber() const { return serial_; }
  QLabel* versionLabel() const { return versionLabel_; }
  QLabel* version() const { return version_; }
  QPushButton* fwUpdateButton() const { return fwupdate_; }
  QCheckBox* highSpeedBox() const { return highspeedBox_; }
  QLabel* powerRange() const { return powerRange_; }
  QLabel* wavelengthRange() const { return wavelengthRange_; }
  QLineEdit* wavelengthEntry() const { return wavelength_; }
  QPushButton* updateButton() const { return update_; }
  QLabel* powerReading() const { return power_; }
  QLabel* progressLabel() const { return progress_; }

 private:
  void build(QWidget* page) override;
  void start() override;
  // GUI thread: a report of the monitor or an action.
  void apply(const session::LxamReport& report);
  QLabel* valueLabel(const QString& name, int widthChars);
  void hideVersionRow();
  void showIdentity(const session::LxamIdentity& shown);

  RegisterLink& link_;
  LinkRate& rate_;
  std::function<bool()> scpiActive_;
  Timing timing_;
  int highspeed_ = 0;

  QGridLayout* grid_ = nullptr;
  QLabel* partnumber_ = nullptr;
  QLabel* serial_ = nullptr;
  QLabel* versionLabel_ = nullptr;
  QLabel* version_ = nullptr;
  QPushButton* fwupdate_ = nullptr;
  QCheckBox* highspeedBox_ = nullptr;
  QLabel* powerRange_ = nullptr;
  QLabel* wavelengthRange_ = nullptr;
  QLineEdit* wavelength_ = nullptr;
  QPushButton* update_ = nullptr;
  QLabel* power_ = nullptr;
  QLabel* progress_ = nullptr;

  std::unique_ptr<session::LXAM1xxLogic> logic_;
  // Last: it goes first, stopping the loop and the presses' workers while the rest exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
