#pragma once
// The ICR control board tab: photodiode currents with the board's range comments,
// TIA currents, peak voltages and the VOA voltage refreshed by the loop "ICR", the
// graph trace choice, and the board's controls (TIA enable, AGC, gain and output
// adjust per lane, shutdown, peaking, VOA). What it computes and writes lives in
// session::IcrLogic, whose reports this file applies on the GUI thread; the channels'
// rows (captions, object names, trace list) come from the ICR rows of measurement/Channels.h.
//
// Object names, for the test hook's commands (set, choose, check, press) and `texts`
// (LANE is XI, XQ, YI, YQ; PD is XIn, XIp, XQn, XQp, YIn, YIp, YQn, YQp, Cath):
//   icr-trace                      the trace list (menu)
//   icr-tia-1 .. icr-tia-4         the TIA check boxes (they have no text)
//   icr-tia-current-1 .. -4        the TIA current readings
//   icr-version, icr-class         "PCB version" / "ICR class" (later "Version N", "Class N")
//   icr-voa, icr-voa-reading, icr-set-voa
//   icr-pd-PD, icr-pd-comment-PD   photodiode reading and range comment
//   icr-gain-LANE, icr-gain-reading-LANE, icr-set-gain
//   icr-oa-LANE, icr-oa-reading-LANE, icr-set-oa
//   icr-peak-LANE                  peak readings
//   icr-agc-x, icr-agc-y, icr-shutdown-x, icr-shutdown-y, icr-peaking-low, icr-peaking-high

#include <array>
#include <chrono>
#include <memory>

#include "TabModule.h"
#include "TabWorkers.h"
#include "session/IcrLogic.h"

namespace lorvex::gui {

class WindowICR : public TabModule {
 public:
  struct Timing {
    std::chrono::milliseconds startDelay{2000};  // before the loop's first pass
    std::chrono::milliseconds period{500};       // between its passes
  };
  static constexpr int kRows = 30;
  static constexpr int kColumns = 6;

  // Talks to the board through the console's router; tests hand in a link of their own.
  explicit WindowICR(AppContext& ctx);
  WindowICR(AppContext& ctx, RegisterLink& link, Timing timing);
  ~WindowICR() override;

  // One pass of the loop "ICR".
  void updatevalues();
  // The trace list's pick: the graph's configuration around it (GUI thread).
  void set_graph_trace();
  // The "Set" buttons (GUI thread; they block it for their transactions).
  void setgain();
  void setoutpadj();
  void setVOA();

  session::IcrLogic& logic() { return *logic_; }

  // The widgets, for the window's tests; null before init.
  QGridLayout* grid() const { return grid_; }
  QComboBox* traceList() const { return trace_; }
  QLabel* tiaLabel(int lane) const { return tiaLabels_[at(lane)]; }
  QCheckBox* tiaBox(int lane) const { return tiaBoxes_[at(lane)]; }
  QLabel* tiaCurrent(int lane) const { return tiaCurrents_[at(lane)]; }
  QLabel* versionLabel() const { return version_; }
  QLabel* classLabel() const { return class_; }
  QLabel* voaReading() const { return voaReading_; }
  QLineEdit* voaEntry() const { return voaEntry_; }
  QPushButton* voaSet() const { return voaSet_; }
  QLabel* pdLabel(int channel) const { return pdLabels_[at(channel)]; }
  QLabel* pdReading(int channel) const { return pdReadings_[at(channel)]; }
  QLabel* pdComment(int channel) const { return pdComments_[at(channel)]; }
  QLabel* gainReading(int lane) const { return gain_.readings[at(lane)]; }
  QLineEdit* gainEntry(int lane) const { return gain_.entries[at(lane)]; }
  QLabel* gainUnit(int lane) const { return gain_.units[at(lane)]; }
  QPushButton* gainSet() const { return gain_.set; }
  QLabel* outputAdjustReading(int lane) const { return outputAdjust_.readings[at(lane)]; }
  QLineEdit* outputAdjustEntry(int lane) const { return outputAdjust_.entries[at(lane)]; }
  QLabel* outputAdjustUnit(int lane) const { return outputAdjust_.units[at(lane)]; }
  QPushButton* outputAdjustSet() const { return outputAdjust_.set; }
  QLabel* peakReading(int lane) const { return peaks_[at(lane)]; }
  QCheckBox* agcX() const { return agcX_; }
  QCheckBox* agcY() const { return agcY_; }
  QCheckBox* shutdownX() const { return shutdownX_; }
  QCheckBox* shutdownY() const { return shutdownY_; }
  QLabel* peakingLabel() const { return peakingLabel_; }
  QCheckBox* peakingLow() const { return peakingLow_; }
  QCheckBox* peakingHigh() const { return peakingHigh_; }

 private:
  // The gain or output adjust rows: a reading, an entry and a unit per lane, one "Set".
  struct LaneRows {
    std::array<QLabel*, session::kIcrLanes> readings{};
    std::array<QLineEdit*, session::kIcrLanes> entries{};
    std::array<QLabel*, session::kIcrLanes> units{};
    QPushButton* set = nullptr;
  };

  static std::size_t at(int i) { return static_cast<std::size_t>(i); }
  void build(QWidget* page) override;
  void start() override;
  void buildLaneRows(QWidget* page, LaneRows& rows, int firstRow, const char* caption, const char* name,
                     void (WindowICR::*action)());
  QCheckBox* box(QWidget* page, const char* text, const char* name, session::IcrBox which,
                 void (session::IcrLogic::*handler)());
  // GUI thread: a report of the loop, a worker or a button, applied whole.
  void apply(const session::IcrReport& report);
  void applyLanes(const LaneRows& rows, const session::IcrLaneRowsReport& report);
  void applyAgcLayout(const session::IcrAgcLayout& layout);
  void applyBoardLayout(const session::IcrBoardLayout& layout);

  RegisterLink& link_;
  Timing timing_;

  QGridLayout* grid_ = nullptr;
  QComboBox* trace_ = nullptr;
  std::array<QLabel*, session::kIcrLanes> tiaLabels_{};
  std::array<QCheckBox*, session::kIcrLanes> tiaBoxes_{};
  std::array<QLabel*, session::kIcrLanes> tiaCurrents_{};
  QLabel* version_ = nullptr;
  QLabel* class_ = nullptr;
  QLabel* voaReading_ = nullptr;
  QLineEdit* voaEntry_ = nullptr;
  QPushButton* voaSet_ = nullptr;
  std::array<QLabel*, session::kIcrChannels> pdLabels_{};
  std::array<QLabel*, session::kIcrChannels> pdReadings_{};
  std::array<QLabel*, session::kIcrChannels> pdComments_{};
  LaneRows gain_;
  LaneRows outputAdjust_;
  std::array<QLabel*, session::kIcrLanes> peaks_{};
  QCheckBox* agcX_ = nullptr;
  QCheckBox* agcY_ = nullptr;
  QCheckBox* shutdownX_ = nullptr;
  QCheckBox* shutdownY_ = nullptr;
  QLabel* peakingLabel_ = nullptr;
  QCheckBox* peakingLow_ = nullptr;
  QCheckBox* peakingHigh_ = nullptr;

  std::unique_ptr<session::IcrLogic> logic_;
  // Last: it goes first, stopping the loop and the check-box workers while the rest exists.
  TabWorkers workers_;
};

}  // namespace lorvex::gui
