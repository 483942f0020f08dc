#pragma once
// The ICR control board tab without a window: the readings of a pass (photodiode
// currents with their range comments, TIA currents, peaks, VOA), the trace list and
// its graph configuration, the board's controls with their register encodings and
// read-backs, the one-time set-up and the layout by board class and version. Each pass
// and each action hands one IcrReport to the sink; the tab applies it whole on the GUI
// thread. The channels themselves are the ICR rows of measurement/Channels.h.
//
// Threads: the readings and the set-up run on the tab's loop, the "Set" handlers on
// the GUI thread, the check-box handlers on short workers. One lock is held by each
// check-box handler while it reads the boxes, writes its register and hands over its
// report, so after quick clicks the register ends with the boxes' state after the last
// click and the tab shows the reports in the order of the writes.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "measurement/Channels.h"

namespace lorvex {
class Measurements;
class Parameters;
class RegisterLink;
}  // namespace lorvex

namespace lorvex::session {

// Photodiode channels 0..8 (8 is the cathode, "PD Signal").
inline constexpr int kIcrChannels = channels::kIcrPhotodiodes;
// XI, XQ, YI, YQ; X = lanes 0, 1, Y = lanes 2, 3.
inline constexpr int kIcrLanes = channels::kIcrLanes;
inline constexpr int kIcrTraces = kIcrChannels + 2 * kIcrLanes;

// The trace list's choices (drop_options), index 0..16: the ICR rows' in the graph's order.
const std::array<std::string_view, kIcrTraces>& icrTraceChoices();
// Set_config's arguments for a trace: first = index up to 13 (the last window of four),
// selected = index. No value for an index outside 0..16.
struct IcrGraphConfig {
  int first = 0;
  int selected = 0;
  bool operator==(const IcrGraphConfig&) const = default;
};
std::optional<IcrGraphConfig> icrTraceConfig(int index);

// ---- Encodings -------------------------------------------------------------------
// Gain and output adjust carry v = floor(256 x volts / 3.3) in the low twelve bits,
// the lane in the top four; the board's v is shown as "%.2f" of v x 3.3 / 256.
inline constexpr int kIcrMaxSteps = 4095;
inline constexpr int kIcrMaxVoa = 65535;  // hundredths of a volt in a 16-bit word
double icrStepsToVolts(long v);
std::string icrVoltsText(long v);  // the entry's text of a read-back, "%.2f"

// The entered volts as v = floor(256 x volts / 3.3), computed exactly on the decimal
// digits (no binary rounding: "0.5" is 38, "0.01" is 0). No value for text that is not
// a number, a negative number, or v above 4095. A read-back's text need not give back
// its v ("1.30" of v = 101 is 100): the "Set" handlers leave such an entry alone.
std::optional<int> icrStepsEntry(std::string_view text);
// The entered VOA volts in hundredths, truncated on the decimal digits ("1.15" is 115).
// No value for text that is not a number, a negative number, or above 65535.
std::optional<int> icrVoaEntry(std::string_view text);

// ---- What the tab shows ------------------------------------------------------------
struct IcrPhotodiode {
  std::string reading;  // "%.3f mA"
  std::string comment;  // "", "PD OVERFLOW" or "NOT ENOUGH LIGHT"
  bool operator==(const IcrPhotodiode&) const = default;
};
inline constexpr char kPdOverflowText[] = "PD OVERFLOW";
inline constexpr char kNotEnoughLightText[] = "NOT ENOUGH LIGHT";
inline constexpr char kFloatingText[] = "floating";

enum class IcrLaneControl { Gain, OutputAdjust };

// The gain and output adjust cells by AGC state. Per lane: automatic (its
// polarisation's AGC box set) shows the output adjust entry and unit, hides the gain
// entry and unit and has its gain reading say "floating"; manual the reverse.
struct IcrAgcLayout {
  std::array<bool, kIcrLanes> automatic{};
  bool gainSetShown = true;          // hidden only when both boxes are set
  bool outputAdjustSetShown = true;  // hidden only when both are clear
  bool operator==(const IcrAgcLayout&) const = default;
};
IcrAgcLayout icrAgcLayout(bool agcX, bool agcY);

// The layout by board version and class, fixed by the one-time set-up.
struct IcrBoardLayout {
  std::optional<std::string> versionText;               // "Version %d"; none when ICRversion is unknown
  std::optional<std::string> classText;                 // "Class %d"; none when ICRclass is unknown
  bool peakingShown = true;                             // the "Peaking" label and boxes; hidden below version 3
  std::array<bool, kIcrChannels> photodiodeRowShown{};  // label, reading, comment
  std::array<bool, kIcrLanes> tiaRowShown{};            // label, check box, current
  bool agcXShown = true;
  std::string agcYText;  // "AGC Y", or "AGC" on class 40
  bool shutdownYShown = true;
  std::string shutdownXText;  // "Shutdown X", or "Output Control" on class 40
  bool operator==(const IcrBoardLayout&) const = default;
};
IcrBoardLayout icrBoardLayout(const Parameters& parameters);

// The check boxes' states as the tab shows them.
struct IcrBoxes {
  std::array<bool, kIcrLanes> tia{};  // "TIA 1" .. "TIA 4"
  bool agcX = false, agcY = false;    // MGCXState, MGCYState
  bool shutdownX = false, shutdownY = false;
  bool peakingLow = false, peakingHigh = false;
  bool operator==(const IcrBoxes&) const = default;
};
enum class IcrBox { Tia1, Tia2, Tia3, Tia4, AgcX, AgcY, ShutdownX, ShutdownY, PeakingLow, PeakingHigh };

// The gain or output adjust rows as an action leaves them; none leaves a cell as it was.
struct IcrLaneRowsReport {
  // An entry refused (red, nothing written) or taken (its normal colour).
  std::array<std::optional<bool>, kIcrLanes> valid{};
  // A read-back's text ("%.2f"): it replaces the entry's text and takes back a refusal.
  std::array<std::optional<std::string>, kIcrLanes> entry{};
  std::array<std::optional<std::string>, kIcrLanes> reading{};  // "%.2f V" or "floating"
  bool operator==(const IcrLaneRowsReport&) const = default;
};

// What one pass or one action changes on the tab; none leaves a widget as it was.
// Within a report the marks come before the read-backs that take them back.
struct IcrReport {
  std::optional<std::array<IcrPhotodiode, kIcrChannels>> photodiodes;
  std::optional<std::array<std::string, kIcrLanes>> tiaCurrents;  // "%.1f mA"
  std::array<std::optional<std::string>, kIcrLanes> peaks{};      // "%.3f V"
  std::optional<bool> voaValid;                                   // as IcrLaneRowsReport::valid
  std::optional<std::string> voaEntry;                            // as IcrLaneRowsReport::entry
  std::optional<std::string> voaReading;                          // "%.2f V"
  IcrLaneRowsReport gain, outputAdjust;
  std::optional<std::array<bool, kIcrLanes>> tiaBoxes;
  std::optional<std::array<bool, 2>> agcBoxes;       // X, Y
  std::optional<std::array<bool, 2>> shutdownBoxes;  // X, Y
  std::optional<std::array<bool, 2>> peakingBoxes;   // low, high
  std::optional<IcrAgcLayout> agcLayout;
  std::optional<IcrBoardLayout> boardLayout;

  IcrLaneRowsReport& lanes(IcrLaneControl control) { return control == IcrLaneControl::Gain ? gain : outputAdjust; }
  const IcrLaneRowsReport& lanes(IcrLaneControl control) const {
    return control == IcrLaneControl::Gain ? gain : outputAdjust;
  }
  bool operator==(const IcrReport&) const = default;
};

class IcrLogic {
 public:
  // Called on the thread of the pass or action, once for each that changed something.
  using Sink = std::function<void(IcrReport)>;

  IcrLogic(RegisterLink& itla, const Parameters& parameters, const Measurements& measurements, Sink sink);
  IcrLogic(const IcrLogic&) = delete;
  IcrLogic& operator=(const IcrLogic&) = delete;

  // One pass of the loop `updatevalues`: nothing unless Interupts is true and the tab
  // is enabled; then the one-time set-up once, and the four readings. True when it ran.
  bool pass(bool tabEnabled);
  bool initialsetup() const { return initialsetup_.load(); }

  // The readings. A photodiode or TIA read without a number counts 0 and no comment
  // (a failed current read skips that channel's range read); a VOA read without a
  // number, or a peak that is not a number, leaves the reading as it was; a peak not
  // polled yet since the set was made is blank.
  void getPDreadings();
  void getTIAcurrent();
  void getPeak();
  void updateVOA();

  // The one-time set-up: the read-backs in order, then the layout by version and class.
  void initialSetup();

  // The "Set" buttons, from the entries' texts. An entry refused is marked invalid and
  // its lane (or the VOA) skipped; a blank entry, or one that still holds the text of
  // the last read-back, is skipped and marked valid; the other lanes are still
  // handled. Each ends with its read-back.
  void setgain(const std::array<std::string, kIcrLanes>& entries);
  void setoutpadj(const std::array<std::string, kIcrLanes>& entries);
  void setVOA(const std::string& entry);

  // A click changes the box here first (GUI thread); then its handler runs on a worker.
  void setBox(IcrBox box, bool on);
  IcrBoxes boxes() const;
  void updateTIA();
  void updateMGCAGC();
  void updateShutdown();
  void updatePeaking();

  // The read-backs: each reads the board and sets the widgets from it.
  void setgain_initial();
  void setoutpadj_initial();
  void setVOA_initial();
  void setMGCAGC_initial();
  void setTIA_initial();
  void setShutdown_initial();
  void setPeaking_initial();
  void updateMGCAGCvisible();

 private:
  bool class40() const;
  // The operations above, each adding its changes to the report of the pass or action
  // that runs it. Those marked "locked" expect handler_ held.
  void getPDreadings(IcrReport& r);
  void getTIAcurrent(IcrReport& r);
  void getPeak(IcrReport& r);
  void updateVOA(IcrReport& r);
  void initialSetup(IcrReport& r);  // locked
  void setLanes(IcrReport& r, IcrLaneControl control, int reg, const std::array<std::string, kIcrLanes>& entries);
  void readLanes(IcrReport& r, IcrLaneControl control, int reg);
  void setVOA_initial(IcrReport& r);
  void setMGCAGC_initial(IcrReport& r);    // locked
  void setTIA_initial(IcrReport& r);       // locked
  void setShutdown_initial(IcrReport& r);  // locked
  void setPeaking_initial(IcrReport& r);   // locked
  void agcVisible(IcrReport& r);           // locked
  // What the last read-back put into an entry, and whether `text` is still that.
  void keepReadBack(IcrLaneControl control, int lane, const std::string& text);
  bool isReadBack(IcrLaneControl control, int lane, const std::string& text) const;
  std::optional<long> readBits(int reg);
  // Hands a report that changes something to the sink.
  void post(IcrReport r);
  // One step's report, posted once.
  void report(const std::function<void(IcrReport&)>& step);

  RegisterLink& itla_;
  const Parameters& p_;
  const Measurements& measurements_;
  Sink sink_;

  std::atomic<bool> initialsetup_{false};
  // Held by a check-box handler (or a box read-back, or the pass that runs the set-up)
  // across reading the boxes, its transactions and handing over its report; never by
  // the GUI thread.
  std::mutex handler_;
  // Guards boxes_ only, briefly: the GUI thread records clicks under it.
  mutable std::mutex boxMutex_;
  IcrBoxes boxes_;
  // The entries' texts as the read-backs left them (gain, output adjust, VOA): the loop
  // and the box workers write them, the "Set" handlers on the GUI thread compare.
  mutable std::mutex readBackMutex_;
  std::array<std::array<std::optional<std::string>, kIcrLanes>, 2> laneReadBack_;
  std::optional<std::string> voaReadBack_;
};

}  // namespace lorvex::session
