#include "WindowLXAM1xx.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "AppContext.h"
#include "Style.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

using session::LXAM1xxLogic;

constexpr int kTextSize = 15;
constexpr int kPowerTextSize = 2 * kTextSize;
constexpr int kSpacerHeight = 20;
constexpr int kValueColumnWidth = 30;
constexpr int kEntryPadding = 12;  // the entry's frame and margins around its 8 characters
// The ranges' cells: room for "-10 - 10 dBm" and "1527 - 1567 nm" with some to spare,
// not 30 characters, which would make the tab wider than a laptop's screen has room for.
constexpr int kRangeChars = 16;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A parameter that holds no number counts as 0.0, so the range texts can be built from a store
// that has not been filled yet.
double stored(const Parameters& p, const char* key) { return p.Get_Parameter(key).asNumber().value_or(0.0); }

// Works on a copy of the widget's own palette and changes just the WindowText role, which QLabel
// uses for plain text; the other colours stay as they were.
void makeBlue(QWidget* w) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::WindowText, Style::entryColour());
  w->setPalette(palette);
}

}  // namespace

// The router serves as register link and as link rate. The text mode is passed as a function that
// asks the router at the time of the call, so a switch made after construction is seen.
WindowLXAM1xx::WindowLXAM1xx(AppContext& ctx)
    : WindowLXAM1xx(
          ctx, ctx.router, ctx.router, [&router = ctx.router] { return router.SCPIactive(); }, Timing{}) {}

WindowLXAM1xx::WindowLXAM1xx(AppContext& ctx, RegisterLink& link, LinkRate& rate, std::function<bool()> scpiActive,
                             Timing timing)
    : TabModule(ctx, "LXAM1xx", "LXAM1xx"),
      link_(link),
      rate_(rate),
      scpiActive_(std::move(scpiActive)),
      timing_(timing),
      workers_(ctx) {
  logic_ = std::make_unique<LXAM1xxLogic>(
      link_, rate_, scpiActive_, ctx_.versions, ctx_.parameters, workers_.group(),
      workers_.sink<session::LxamReport>([this](const session::LxamReport& r) { apply(r); }), timing_.logic);
}

void WindowLXAM1xx::start() { logic_->monitor_pending(timing_.startDelay); }

// The label inherits the page's font and its minimum width is measured with it, so page_ must be
// set and its font chosen before this is called. init and build keep that order.
QLabel* WindowLXAM1xx::valueLabel(const QString& name, int widthChars) {
  auto* label = new QLabel(page_);
  label->setObjectName(name);
  makeBlue(label);
  label->setMinimumWidth(Style::charsWidth(label->font(), widthChars));
  return label;
}

void WindowLXAM1xx::build(QWidget* page) {
  highspeed_ = 0;
  ctx_.parameters.Add_Parameter(keys::LXAM1xx, false);
  ctx_.parameters.Add_Parameter(keys::LXAM1xxOPENENED, false);
  ctx_.parameters.Add_Parameter(keys::SHUTDOWN, false);

  page->setFont(Style::textFont(kTextSize));
  grid_ = new QGridLayout(page);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  grid_->setColumnStretch(1, 1);
  grid_->setColumnMinimumWidth(1, kValueColumnWidth);
  grid_->setRowMinimumHeight(0, kSpacerHeight);
  grid_->setRowMinimumHeight(8, kSpacerHeight);

  const auto caption = [&](const char* text, int row, int column) {
    auto* label = new QLabel(text, page);
    grid_->addWidget(label, row, column, Qt::AlignLeft);
    return label;
  };
  caption("Parameter", 1, 0);
  caption("Value", 1, 1);

  caption("Partnumber", 2, 0);
  partnumber_ = valueLabel("lxam-partnumber", 8);
  grid_->addWidget(partnumber_, 2, 1);
  caption("Serialnumber", 3, 0);
  serial_ = valueLabel("lxam-serial", 8);
  grid_->addWidget(serial_, 3, 1);

  versionLabel_ = caption("Firmware version", 4, 0);
  version_ = valueLabel("lxam-version", 8);
  grid_->addWidget(version_, 4, 1);
  fwupdate_ = new QPushButton("FW Update Available", page);
  fwupdate_->setObjectName("lxam-fwupdate");
  grid_->addWidget(fwupdate_, 4, 4);
  highspeedBox_ = new QCheckBox("High Speed", page);
  highspeedBox_->setObjectName("lxam-highspeed");
  grid_->addWidget(highspeedBox_, 4, 5);

  // The ranges as the store holds them now: 0 - 0 before any identification.
  const Parameters& p = ctx_.parameters;
  caption("Power range", 5, 0);
  powerRange_ = valueLabel("lxam-power-range", kRangeChars);
  powerRange_->setText(fromStd(session::lxamPowerRange(stored(p, keys::PowerMIN), stored(p, keys::PowerMAX))));
  grid_->addWidget(powerRange_, 5, 1);
  caption("Wavelength range", 6, 0);
  wavelengthRange_ = valueLabel("lxam-wavelength-range", kRangeChars);
  wavelengthRange_->setText(
      fromStd(session::lxamWavelengthRange(stored(p, keys::WavelengthMIN), stored(p, keys::WavelengthMAX))));
  grid_->addWidget(wavelengthRange_, 6, 1);

  caption("Wavelength", 7, 0);
  wavelength_ = new QLineEdit(page);
  wavelength_->setObjectName("lxam-wavelength");
  wavelength_->setAlignment(Qt::AlignRight);
  Style::setEntryValid(wavelength_, true);
  wavelength_->setFixedWidth(Style::charsWidth(wavelength_->font(), 8) + kEntryPadding);
  grid_->addWidget(wavelength_, 7, 1, Qt::AlignLeft);
  update_ = new QPushButton("Update", page);
  update_->setObjectName("lxam-update");
  grid_->addWidget(update_, 7, 5);

  power_ = new QLabel(page);
  power_->setObjectName("lxam-power");
  power_->setFont(Style::textFont(kPowerTextSize));
  // From column 2 to the last, breaking between words: at twice the text size
  // "FIRMWARE UPGRADE IN PROGRESS" would otherwise widen the tab while an update runs.
  power_->setWordWrap(true);
  grid_->addWidget(power_, 9, 2, 1, 4);
  progress_ = new QLabel(page);
  progress_->setObjectName("lxam-progress");
  progress_->setWordWrap(true);
  grid_->addWidget(progress_, 10, 2, 1, 4);
  progress_->setVisible(false);

  connections_.push_back(
      QObject::connect(highspeedBox_, &QCheckBox::toggled, page, [this](bool on) { highspeed_ = on ? 1 : 0; }));
  connections_.push_back(QObject::connect(update_, &QPushButton::clicked, page, [this] { set_device(); }));
  connections_.push_back(QObject::connect(fwupdate_, &QPushButton::clicked, page, [this] { updatefirmware(); }));
  // Typing shows at once whether the entry is a whole number within the range shown.
  connections_.push_back(QObject::connect(wavelength_, &QLineEdit::textEdited, page, [this](const QString& text) {
    Style::setEntryValid(wavelength_, logic_->entryValid(text.toStdString()));
  }));
}

// The text is read here on the GUI thread and goes to the logic as typed, even when the entry is
// marked invalid; this method does no check of its own.
void WindowLXAM1xx::set_device() {
  workers_.start("LXAM1xx-set", [this, entry = wavelength_->text().toStdString()] { logic_->set_device(entry); });
}

void WindowLXAM1xx::updatefirmware() {
  // A second press while one update runs does nothing.
  if (logic_->updating()) return;
  // Disabled here and not on the worker, so a quick second click cannot slip in before the logic
  // reports that an update is running.
  fwupdate_->setEnabled(false);
  // The speed is fixed at the press; toggling the box while the update runs does not change that
  // run.
  workers_.start("LXAM1xx-firmware", [this, highSpeed = highspeed_ != 0] { logic_->updatefirmware(highSpeed); });
}

void WindowLXAM1xx::apply(const session::LxamReport& r) {
  if (r.hideVersionRow) hideVersionRow();
  if (r.identity) showIdentity(*r.identity);
  if (r.hideUpdateButton) fwupdate_->setVisible(false);
  if (r.power) power_->setText(fromStd(*r.power));
  if (r.wavelength) {
    wavelength_->setText(fromStd(*r.wavelength));
    Style::setEntryValid(wavelength_, true);
  }
  if (r.wavelengthValid) Style::setEntryValid(wavelength_, *r.wavelengthValid);
  if (r.progress) {
    progress_->setText(fromStd(*r.progress));
    progress_->setVisible(true);
  }
  if (r.hideProgress) progress_->setVisible(false);
  if (r.updateRunning) fwupdate_->setEnabled(!*r.updateRunning);
}

void WindowLXAM1xx::hideVersionRow() {
  // The casts give the braced list a single element type; with mixed widget pointers it could not
  // be deduced.
  for (QWidget* w : {static_cast<QWidget*>(versionLabel_), static_cast<QWidget*>(version_),
                     static_cast<QWidget*>(fwupdate_), static_cast<QWidget*>(highspeedBox_)})
    w->setVisible(false);
}

// Replaces the wavelength entry as well, including text typed but not yet sent, and so resets its
// mark to valid.
void WindowLXAM1xx::showIdentity(const session::LxamIdentity& shown) {
  partnumber_->setText(fromStd(shown.partnumber));
  serial_->setText(fromStd(shown.serialnumber));
  powerRange_->setText(fromStd(shown.powerRange));
  wavelengthRange_->setText(fromStd(shown.wavelengthRange));
  version_->setText(fromStd(shown.version));
  wavelength_->setText(fromStd(shown.wavelength));
  Style::setEntryValid(wavelength_, true);
}

}  // namespace lorvex::gui
