#pragma once
// The SilkJump tab of the LXTR700: calibrate a number of channels, download the table
// of verified channel frequencies, show ten rows of it, and jump to one of them. The
// status loop "Silkjump-status" keeps the rows and buttons in step with the store and
// the laser; each button press runs on a worker of its own.

#include <QString>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/SilkJumpLogic.h"

namespace lorvex::gui {

class WindowSilkjump_LXTR700 : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds startDelay{500};  // before the status loop's first pass
    std::chrono::milliseconds period{1000};     // between its passes
    std::chrono::milliseconds progress{5000};   // between a calibration's progress reads
  };

  // Talks to the laser through the console's router; tests hand in a link of their own.
  explicit WindowSilkjump_LXTR700(AppContext& ctx);
  WindowSilkjump_LXTR700(AppContext& ctx, RegisterLink& link, Timing timing);

  // One pass of the loop "Silkjump-status".
  void statusupdate();

  // The buttons' actions, each on a new worker; GUI thread (they read the entries here).
  void calibrate();
  void calibratestop();
  void download();
  void jump();

  // The widgets, for the window's tests; null before init.
  QLineEdit* channelCountEntry() const { return channelCount_; }
  QLineEdit* startChannelEntry() const { return startChannel_; }
  QLineEdit* jumpChannelEntry() const { return jumpChannel_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* channelLabel(int row) const { return channels_[static_cast<std::size_t>(row)]; }
  QLabel* frequencyLabel(int row) const { return frequencies_[static_cast<std::size_t>(row)]; }
  QPushButton* calibrateButton() const { return calibrate_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* jumpButton() const { return jump_; }
  // The labels of the start-channel, jump and calibration rows.
  QLabel* startChannelLabel() const { return startLabel_; }
  QLabel* jumpLabel() const { return jumpLabel_; }
  QLabel* channelCountLabel() const { return countLabel_; }

  // Applies a report of the status loop or of an action; GUI thread.
  void apply(const session::SilkJumpScreen& screen);

 private:
  void build(QWidget* page) override;
  void start() override;
  // GUI thread: sets the status label and the loop's copy of it.
  void setStatus(const QString& text);
  session::SilkJumpShown shown() const;

  RegisterLink& link_;
  Timing timing_;

  QLabel* countLabel_ = nullptr;
  QLineEdit* channelCount_ = nullptr;
  QPushButton* calibrate_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* download_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* startLabel_ = nullptr;
  QLineEdit* startChannel_ = nullptr;
  std::array<QLabel*, session::kSilkJumpRows> channels_{};
  std::array<QLabel*, session::kSilkJumpRows> frequencies_{};
  QPushButton* jump_ = nullptr;
  QLabel* jumpLabel_ = nullptr;
  QLineEdit* jumpChannel_ = nullptr;

  // The widgets' texts the loop compares with, kept by the GUI thread as it sets them.
  mutable std::mutex shownMutex_;
  session::SilkJumpShown shown_;

  // The loop's and the actions' reports, applied on the GUI thread while the tab exists.
  session::ReportSink<session::SilkJumpScreen> report_;
  std::unique_ptr<session::SilkJumpActions> actions_;
  // Last: it goes first, stopping the loop and the button workers while the rest exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
