#pragma once
// The analog array tab: each channel's latest power refreshed by the loop
// "Analog-Array", the channel the graph plots, and on arrays with a VOA each
// channel's mode and target. What it computes and writes lives in
// session::AnalogArrayLogic; this file lays out the widgets, fits the rows into the
// tab and applies the logic's reports on the GUI thread. The channels' rows come from
// the analog array rows of measurement/Channels.h.
//
// Object names, for the test hook's commands (set, choose, press) and `texts`
// (K is the channel, 0..23):
//   aa-plot          the plot channel list (menu)
//   aa-name-K        "Channel K"
//   aa-power-K       the channel's power label
//   aa-mode-K        the mode button ("Constant Power" / "Constant Absorption")
//   aa-ptarget-K     the power target entry (dBm)
//   aa-atarget-K     the absorption target entry (dB)
//   aa-unit-K        the unit label
//   aa-update-K      the "Update" button

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/AnalogArrayLogic.h"

namespace lorvex::gui {

class WindowAnalogArray : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds startDelay{2000};  // before the loop's first pass
    std::chrono::milliseconds period{500};       // between its passes
    std::chrono::milliseconds settle{1000};      // for the shown rows to be laid out
  };
  static constexpr int kSlots = session::kAaSlots;
  static constexpr int kSmallestText = 6;

  // Talks to the array through the console's router; tests hand in a link of their own.
  explicit WindowAnalogArray(AppContext& ctx);
  WindowAnalogArray(AppContext& ctx, RegisterLink& link, Timing timing);
  ~WindowAnalogArray() override;

  void init(QTabWidget* notebook, bool active) override;

  // One pass of the loop "Analog-Array".
  void updatevalues();
  // The plot channel list's pick: the graph's configuration around it (GUI thread).
  void set_graph_trace();
  // The mode and "Update" buttons of slot ch (GUI thread; they block it for their
  // transactions).
  void change_mode(int ch);
  void update_value(int ch);

  session::AnalogArrayLogic& logic() { return *logic_; }

  // The widgets and the text size, for the window's tests; null before init.
  QGridLayout* grid() const { return grid_; }
  QComboBox* plotList() const { return plot_; }
  QLabel* nameLabel(int ch) const { return slots_[at(ch)].name; }
  QLabel* powerLabel(int ch) const { return slots_[at(ch)].power; }
  QPushButton* modeButton(int ch) const { return slots_[at(ch)].mode; }
  QLineEdit* powerTarget(int ch) const { return slots_[at(ch)].powerTarget; }
  QLineEdit* absorptionTarget(int ch) const { return slots_[at(ch)].absorptionTarget; }
  QLabel* unitLabel(int ch) const { return slots_[at(ch)].unit; }
  QPushButton* updateButton(int ch) const { return slots_[at(ch)].update; }
  int textsize() const { return textsize_; }                         // GUI thread
  std::optional<int> targetheight() const { return targetheight_; }  // GUI thread

 private:
  struct Slot {
    QLabel* name = nullptr;
    QLabel* power = nullptr;
    QPushButton* mode = nullptr;
    QLineEdit* powerTarget = nullptr;
    QLineEdit* absorptionTarget = nullptr;
    QLabel* unit = nullptr;
    QPushButton* update = nullptr;
    std::array<QWidget*, 7> all() const;
  };

  static std::size_t at(int i) { return static_cast<std::size_t>(i); }
  void build(QWidget* page) override;
  void start() override;
  // GUI thread: a report of the loop or a button, applied whole.
  void apply(const session::AnalogArrayReport& report);
  void applySlot(int ch, const session::AaSlotReport& report);
  void showSlots(int shown);
  void measureTarget();
  int shownHeight() const;  // the tab's height on screen
  // Lowers the text size of the shown slots until the first `channels` rows fit.
  void shrinkText(int channels);
  void hideVoaControls();
  void showPlotChoices(const std::vector<std::string>& choices);
  void showMode(int ch, session::AaMode mode, const QString& unit);
  QLineEdit* target(int ch, session::AaMode mode) const {
    return mode == session::AaMode::Power ? powerTarget(ch) : absorptionTarget(ch);
  }

  RegisterLink& link_;
  Timing timing_;

  QWidget* rows_ = nullptr;  // the grid's widget, always at the size its rows ask for
  QGridLayout* grid_ = nullptr;
  QComboBox* plot_ = nullptr;
  std::array<Slot, kSlots> slots_{};
  int textsize_ = 15;
  std::optional<int> targetheight_;

  std::unique_ptr<session::AnalogArrayLogic> logic_;
  // Last: it goes first, stopping the loop while the rest exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
