#pragma once
// The FW Upgrade tab: load a .ray image, then replace the laser's firmware with it
// (session::FirmwareDownload does the download). The status loop "Upgrade-status"
// offers Upgrade only while an image is loaded and the laser's output is off; while a
// download runs, the file line follows its progress with a bar and the time left.

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/FirmwareUpgrade.h"

class QProgressBar;
class QTimer;

namespace lorvex::gui {

class WindowUpgrade : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds startDelay{100};  // before the status loop's first pass
    std::chrono::milliseconds period{1000};     // between its passes
    std::chrono::milliseconds progress{500};    // between progress updates of a download
    session::FirmwareDownload::Timing download{};
  };

  // Talks to the laser through the console's router; tests hand in a link (and the
  // port under it) of their own.
  explicit WindowUpgrade(AppContext& ctx);
  WindowUpgrade(AppContext& ctx, RegisterLink& link, LinkRate& rate, Timing timing, session::LinkPort port = {});
  ~WindowUpgrade() override;

  // One pass of the loop "Upgrade-status".
  void statusupdate();

  // The buttons' actions; GUI thread. GetFile asks for the file here (a dialog belongs
  // to the GUI thread) and reads it on a worker; StartUpgrade downloads on a worker.
  void GetFile();
  void StartUpgrade();
  void StopUpgrade();
  // The file line, bar and time left from the running download's progress.
  void update_progress();

  // What is loaded: the image (null when none is) and whether one ever was.
  std::shared_ptr<const session::RayImage> image() const;
  bool fileloaded() const { return fileloaded_.load(); }

  // The widgets, for the window's tests; null before init.
  QLabel* introLine() const { return intro_; }
  QLabel* patienceLine() const { return patience_; }
  QPushButton* selectButton() const { return select_; }
  QLabel* fileLine() const { return fileLine_; }
  QProgressBar* progressBar() const { return bar_; }
  QLabel* timeLeftLine() const { return timeLeft_; }
  QPushButton* upgradeButton() const { return upgrade_; }
  QPushButton* stopButton() const { return stop_; }
  QLabel* statusLine() const { return status_; }

 private:
  void build(QWidget* page) override;
  void start() override;
  // GUI thread: a report of the download.
  void apply(const session::UpgradeReport& report);
  // GUI thread: the buttons as a running (or ended) download has them.
  void showRunning(bool running);
  // GUI thread: the loop's verdict on Upgrade, unless a download has the buttons.
  void offerUpgrade(bool offer);
  void startProgress();
  // GUI thread: the progress display's last update, once the download has ended.
  void endProgress();

  RegisterLink& link_;
  Timing timing_;

  QLabel* intro_ = nullptr;
  QLabel* patience_ = nullptr;
  QPushButton* select_ = nullptr;
  QLabel* fileLine_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  QPushButton* upgrade_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* status_ = nullptr;
  std::unique_ptr<QTimer> progressTimer_;

  // GUI thread: presses of Upgrade whose StartUpgrade has not yet returned. Meanwhile
  // the download decides over the buttons, and the loop's verdicts (which may have
  // been read just before it began or ended) are dropped.
  int downloads_ = 0;

  // `FWtext`: written by the loading worker, read by the press of Upgrade.
  mutable std::mutex imageMutex_;
  std::shared_ptr<const session::RayImage> FWtext_;
  std::atomic<bool> fileloaded_{false};
  std::atomic<unsigned> loads_{0};  // presses of Select ray file so far

  std::unique_ptr<session::FirmwareDownload> download_;
  // Last: it goes first, stopping the loop and the workers while the rest exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
