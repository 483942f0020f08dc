#include "WindowUpgrade.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "AppContext.h"
#include "Style.h"
#include "link/ITLAConstants.h"
#include "link/LinkRate.h"
#include "link/RegisterLink.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

constexpr const char* kTerminating = "Terminating thread firmware upgrade";
constexpr const char* kDialogTitle = "Choose a firmware file";
constexpr const char* kDialogFilter = "Firmware files (*.ray)";
constexpr const char* kFileSelected = "Ray File Selected: ";
constexpr const char* kNoFile = "Ray File Selected: Something went wrong";
constexpr int kEmptyRowHeight = 40;

QString shownPath(const std::filesystem::path& file) { return QString::fromStdU16String(file.u16string()); }

}  // namespace

// The watchdog looks after the port and ends the connection when it goes; the download
// then names it.
WindowUpgrade::WindowUpgrade(AppContext& ctx)
    : WindowUpgrade(ctx, ctx.router, ctx.router, Timing{}, session::routerPort(ctx.router, false)) {}

WindowUpgrade::WindowUpgrade(AppContext& ctx, RegisterLink& link, LinkRate& rate, Timing timing, session::LinkPort port)
    : TabModule(ctx, "FW Upgrade", "FWUpgrade"), link_(link), timing_(timing), workers_(ctx) {
  download_ = std::make_unique<session::FirmwareDownload>(
      link_, rate, ctx_.pollingPause, workers_.group(),
      workers_.sink<session::UpgradeReport>([this](const session::UpgradeReport& r) { apply(r); }), timing_.download,
      std::move(port));
}

WindowUpgrade::~WindowUpgrade() {
  // A download under way ends as Stop ends it (abort, old rate back, old firmware
  // kept) rather than being cut off mid-image while the workers are waited for.
  download_->StopUpgrade();
}

void WindowUpgrade::start() {
  workers_.loop(
      "Upgrade-status", {timing_.startDelay, timing_.period}, [this] { statusupdate(); }, kTerminating);
}

void WindowUpgrade::build(QWidget* page) {
  auto* grid = Style::pageGrid(page, Qt::AlignTop | Qt::AlignLeft, {0, 3, 5, 7, 9, 10}, kEmptyRowHeight);

  const auto button = [this, page](const char* caption, void (WindowUpgrade::*action)()) {
    auto* b = new QPushButton(QString::fromLatin1(caption), page);
    connections_.push_back(QObject::connect(b, &QPushButton::clicked, page, [this, action] { (this->*action)(); }));
    return b;
  };

  intro_ = new QLabel("FW Upgrade Process replaces the current firmware for a new one", page);
  grid->addWidget(intro_, 1, 0);
  patience_ = new QLabel("Ensure supply voltage is stable and be patient", page);
  grid->addWidget(patience_, 2, 0);

  select_ = button("Select ray file", &WindowUpgrade::GetFile);
  grid->addWidget(select_, 4, 0, Qt::AlignLeft);

  // The file line, and beside it the bar and the time left while a download runs.
  auto* fileRow = new QHBoxLayout;
  fileLine_ = new QLabel("Ray File Selected: None", page);
  fileRow->addWidget(fileLine_);
  bar_ = new QProgressBar(page);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setFixedWidth(Style::charsWidth(page->font(), 16));
  bar_->hide();
  fileRow->addWidget(bar_);
  timeLeft_ = new QLabel(page);
  timeLeft_->hide();
  fileRow->addWidget(timeLeft_);
  fileRow->addStretch();
  grid->addLayout(fileRow, 6, 0);

  // Upgrade and Stop share a place: a download shows one or the other.
  upgrade_ = button("Upgrade", &WindowUpgrade::StartUpgrade);
  grid->addWidget(upgrade_, 8, 0, Qt::AlignLeft);
  upgrade_->hide();
  stop_ = button("Stop", &WindowUpgrade::StopUpgrade);
  grid->addWidget(stop_, 8, 0, Qt::AlignLeft);
  stop_->hide();

  // Hidden until the first report; texts set before that are not seen.
  status_ = new QLabel("Status:", page);
  grid->addWidget(status_, 11, 0);
  status_->hide();

  progressTimer_ = std::make_unique<QTimer>();
  progressTimer_->setInterval(timing_.progress);
  connections_.push_back(
      QObject::connect(progressTimer_.get(), &QTimer::timeout, progressTimer_.get(), [this] { update_progress(); }));
}

std::shared_ptr<const session::RayImage> WindowUpgrade::image() const {
  std::lock_guard lock(imageMutex_);
  return FWtext_;
}

void WindowUpgrade::statusupdate() {
  // A download owns the laser: DoNotTest pauses this loop, and running() covers the
  // moments around its ends where the flag is not yet (or no longer) set.
  if (!ctx_.parameters.Get_Parameter(keys::DoNotTest).isTrue() && !download_->running()) {
    // No link reads without a value, which is not 0: Upgrade is hidden then too.
    const bool offer = fileloaded_ && link_.ITLA(REG_Resena) == 0;
    workers_.post([this, offer] { offerUpgrade(offer); });
  }
}

void WindowUpgrade::offerUpgrade(bool offer) {
  if (downloads_ > 0) return;
  upgrade_->setVisible(offer);
}

void WindowUpgrade::apply(const session::UpgradeReport& r) {
  if (r.fileLine) fileLine_->setText(QString::fromStdString(*r.fileLine));
  if (r.running) showRunning(*r.running);
  if (r.status) status_->setText(QString::fromStdString(*r.status));
  if (r.notice) {
    status_->setText(QString::fromStdString(*r.notice));
    status_->show();
  }
  if (r.startProgress) startProgress();
}

void WindowUpgrade::showRunning(bool running) {
  stop_->setVisible(running);
  select_->setVisible(!running);
  upgrade_->setVisible(!running);
  if (!running) endProgress();
}

void WindowUpgrade::GetFile() {
  const std::optional<std::filesystem::path> chosen = ctx_.chooseFile(page_, kDialogTitle, kDialogFilter);
  const unsigned serial = ++loads_;
  // Reading a large image takes a moment: not on the GUI thread.
  workers_.start("Upgrade-getfile", [this, chosen, serial] {
    std::string why;
    std::optional<session::RayImage> loaded;
    if (chosen) loaded = session::loadRay(*chosen, &why);
    if (!loaded && !why.empty()) consoleLine(why);
    // The operator's last choice wins, also over an earlier one still being read; its
    // texts are posted under the lock so that they reach the window in the same order.
    std::lock_guard lock(imageMutex_);
    if (serial != loads_) return;
    FWtext_ = loaded ? std::make_shared<const session::RayImage>(std::move(*loaded)) : nullptr;
    if (!loaded) {
      return workers_.post([this, why = QString::fromStdString(why)] {
        fileLine_->setText(kNoFile);
        // Why, where the operator looks: a cancelled dialog has nothing to say.
        if (why.isEmpty()) return;
        status_->setText(why);
        status_->show();
      });
    }
    fileloaded_ = true;
    workers_.post([this, path = shownPath(*chosen)] {
      fileLine_->setText(kFileSelected + path);
      status_->setText(QString());
      offerUpgrade(true);
    });
  });
}

void WindowUpgrade::StartUpgrade() {
  // Until the last press's download has ended, a connection the watchdog ends is said to
  // have cut a download short: the download's own report is on this tab, hidden then.
  if (downloads_++ == 0) ctx_.parameters.Add_Parameter(keys::FWDOWNLOAD, true);
  workers_.start("Upgrade-download", [this, image = image()] {
    // A second download while one runs is refused by the core, which reports it.
    download_->StartUpgrade(image);
    workers_.post([this] {
      if (--downloads_ == 0) ctx_.parameters.Add_Parameter(keys::FWDOWNLOAD, false);
    });
  });
}

void WindowUpgrade::StopUpgrade() {
  // The download ends after the word in flight; its end brings the other buttons back.
  stop_->hide();
  download_->StopUpgrade();
}

void WindowUpgrade::startProgress() {
  bar_->setValue(0);
  bar_->show();
  timeLeft_->setText(QString());
  timeLeft_->show();
  update_progress();
  progressTimer_->start();
}

void WindowUpgrade::endProgress() {
  if (!progressTimer_->isActive()) return;
  progressTimer_->stop();
  update_progress();
  bar_->hide();
  timeLeft_->hide();
}

void WindowUpgrade::update_progress() {
  const session::FirmwareDownload::Progress p = download_->progress();
  fileLine_->setText(QString::fromStdString(session::progressText(p.fraction)));
  bar_->setValue(static_cast<int>(std::floor(100 * p.fraction)));
  // At the words' pace: the waits before the first word say nothing about the rest.
  timeLeft_->setText(QString::fromStdString(session::timeLeftText(p.fraction, p.wordSeconds)));
}

}  // namespace lorvex::gui
