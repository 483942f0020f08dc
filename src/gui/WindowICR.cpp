/*
 * Shows the state of the ICR board and hands the operator's actions to logic_, which does the
 * computing and the register traffic. Results come back as session::IcrReport through a sink of
 * workers_ and are applied on the GUI thread by apply(), whether the loop, a check box or a "Set"
 * button caused them. A report consists of optional parts, and a part that is absent leaves its
 * widgets as they are. Check boxes do their writing on a worker, while the "Set" buttons call
 * logic_ directly on the GUI thread. The trace list bypasses logic_ and reaches the Graph tab
 * through a hook in ctx_.
 */
#include "WindowICR.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <initializer_list>
#include <optional>

#include "AppContext.h"
#include "Style.h"
#include "measurement/Channels.h"
#include "state/ParameterKeys.h"

namespace lorvex::gui {

namespace {

using session::IcrBox;
using session::IcrLaneControl;
using session::IcrLogic;
using session::kIcrChannels;
using session::kIcrLanes;

constexpr const char* kTerminating = "Terminating thread ICR";
constexpr int kFontPoints = 12;

// The grid's rows.
constexpr int kTraceRow = 0, kTiaRow = 1, kVoaRow = 5, kPdRow = 6, kGainRow = 15, kOutputAdjustRow = 19;
// The blocks follow each other without a gap: nine photodiode rows from 6 fill 6 to 14, then four
// lanes each for gain (15 to 18), output adjust (19 to 22) and peaks (23 to 26). Another lane or
// channel would run into the next block unless the later rows move too; the last row, 29, also
// matches kRows = 30.
constexpr int kPeakRow = 23, kAgcRow = 27, kShutdownRow = 28, kPeakingRow = 29;

// The length is passed along because a string_view need not end in a null character.
QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString named(const char* prefix, std::string_view suffix) { return QString::fromLatin1(prefix) + fromStd(suffix); }
QString laneName(int lane) { return fromStd(channels::icrLaneName(lane)); }

void showAll(std::initializer_list<QWidget*> widgets, bool shown) {
  for (QWidget* w : widgets) w->setVisible(shown);
}

}  // namespace

// With the default Timing the loop waits 2000 ms before its first pass and 500 ms between passes.
WindowICR::WindowICR(AppContext& ctx) : WindowICR(ctx, ctx.router, Timing{}) {}

WindowICR::WindowICR(AppContext& ctx, RegisterLink& link, Timing timing)
    : TabModule(ctx, "ICR Control Board", "ICR"), link_(link), timing_(timing), workers_(ctx) {
  // Made in the body because the sink comes from workers_, the last member to be initialised.
  logic_ =
      std::make_unique<IcrLogic>(link_, ctx_.parameters, ctx_.measurements,
                                 workers_.sink<session::IcrReport>([this](const session::IcrReport& r) { apply(r); }));
}

// Members go in reverse order of declaration: workers_ ends its threads first, and only then does
// logic_, which those threads call, disappear.
WindowICR::~WindowICR() = default;

void WindowICR::start() {
  workers_.loop(
      "ICR", {timing_.startDelay, timing_.period}, [this] { updatevalues(); }, kTerminating);
}

// Creates the widgets in fixed grid cells with placeholder texts. Widgets that a report changes,
// shows or hides are kept in fields; plain captions are left to the page, which owns them as their
// parent.
void WindowICR::build(QWidget* page) {
  page->setFont(Style::textFont(kFontPoints));
  grid_ = new QGridLayout(page);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  QGridLayout* grid = grid_;

  // Returns the label so the caller can keep it for later updates; without a name it gets no
  // object name.
  const auto label = [page, grid](const QString& text, int row, int column, const QString& name = {}) {
    auto* l = new QLabel(text, page);
    if (!name.isEmpty()) l->setObjectName(name);
    grid->addWidget(l, row, column);
    return l;
  };

  auto* plot = new QLabel("Plot channel", page);
  // Spans columns 0 to 3 and is right-aligned, so the caption ends next to the list in column 4.
  grid->addWidget(plot, kTraceRow, 0, 1, 4, Qt::AlignRight);
  trace_ = new QComboBox(page);
  trace_->setObjectName("icr-trace");
  for (std::string_view choice : session::icrTraceChoices()) trace_->addItem(fromStd(choice));
  trace_->setCurrentIndex(0);
  grid->addWidget(trace_, kTraceRow, 4);
  // `activated` also fires when the operator picks the current entry again, so the same trace can
  // be sent to the graph once more.
  connections_.push_back(QObject::connect(trace_, &QComboBox::activated, page, [this] { set_graph_trace(); }));

  label("TIA", kTiaRow, 0);
  static constexpr IcrBox kTiaBoxes[kIcrLanes] = {IcrBox::Tia1, IcrBox::Tia2, IcrBox::Tia3, IcrBox::Tia4};
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    // Object names count from 1 and lanes from 0: lane 0 becomes icr-tia-1.
    const QString n = QString::number(lane + 1);
    tiaLabels_[at(lane)] = label(fromStd(channels::icrTiaCurrent(lane).caption), kTiaRow + lane, 1);
    // The box has no text since the label in column 1 names it. The temporary behind constData()
    // lives until box() returns, and box() copies the name by then.
    tiaBoxes_[at(lane)] = box(page, "", ("icr-tia-" + n).toLatin1().constData(), kTiaBoxes[lane], &IcrLogic::updateTIA);
    grid->addWidget(tiaBoxes_[at(lane)], kTiaRow + lane, 2);
    tiaCurrents_[at(lane)] = label("0 mA", kTiaRow + lane, 3, "icr-tia-current-" + n);
  }
  version_ = label("PCB version", kTiaRow, 4, "icr-version");
  class_ = label("ICR class", kTiaRow + 1, 4, "icr-class");

  label("signal path VOA", kVoaRow, 0);
  voaReading_ = label("0 V", kVoaRow, 2, "icr-voa-reading");
  voaEntry_ = new QLineEdit("0", page);
  voaEntry_->setObjectName("icr-voa");
  Style::setEntryValid(voaEntry_, true);
  grid->addWidget(voaEntry_, kVoaRow, 3);
  // Back to the normal colour as soon as the entry holds something it could write.
  connections_.push_back(QObject::connect(voaEntry_, &QLineEdit::textEdited, page, [this](const QString& text) {
    // A blank entry is not marked while typing, so the operator can clear it before entering a new
    // value. `textEdited` ignores setText(), so values written by apply() do not run this check.
    Style::setEntryValid(voaEntry_, text.trimmed().isEmpty() || session::icrVoaEntry(text.toStdString()));
  }));
  label("V", kVoaRow, 4);
  voaSet_ = new QPushButton("Set", page);
  voaSet_->setObjectName("icr-set-voa");
  grid->addWidget(voaSet_, kVoaRow, 5);
  connections_.push_back(QObject::connect(voaSet_, &QPushButton::clicked, page, [this] { setVOA(); }));

  label("Photodiodes", kPdRow, 0);
  for (int ch = 0; ch < kIcrChannels; ++ch) {
    const channels::Channel& pd = channels::icrPhotodiode(ch);
    const int row = kPdRow + ch;
    if (ch == kIcrChannels - 1) {
      // The cathode's row carries its caption in the first column and an empty label beside it.
      label(fromStd(pd.caption), row, 0);
      pdLabels_[at(ch)] = label("", row, 1);
    } else {
      pdLabels_[at(ch)] = label(fromStd(pd.caption), row, 1);
    }
    pdReadings_[at(ch)] = label("0.000", row, 2, named("icr-pd-", pd.shortName));
    pdComments_[at(ch)] = label("", row, 3, named("icr-pd-comment-", pd.shortName));
  }

  // Both blocks share one builder; the last argument is the method their "Set" button runs.
  buildLaneRows(page, gain_, kGainRow, "Gain", "gain", &WindowICR::setgain);
  buildLaneRows(page, outputAdjust_, kOutputAdjustRow, "Output Adjust", "oa", &WindowICR::setoutpadj);

  label("Peak Detection", kPeakRow, 0);
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const channels::Channel& peak = channels::icrPeak(lane);
    label(fromStd(peak.caption), kPeakRow + lane, 1);
    peaks_[at(lane)] = label("0.0 V", kPeakRow + lane, 2, named("icr-peak-", peak.shortName));
  }

  label("MGCAGC", kAgcRow, 0);
  agcX_ = box(page, "AGC X", "icr-agc-x", IcrBox::AgcX, &IcrLogic::updateMGCAGC);
  grid->addWidget(agcX_, kAgcRow, 1);
  agcY_ = box(page, "AGC Y", "icr-agc-y", IcrBox::AgcY, &IcrLogic::updateMGCAGC);
  grid->addWidget(agcY_, kAgcRow, 2);

  label("Shutdown", kShutdownRow, 0);
  shutdownX_ = box(page, "Shutdown X", "icr-shutdown-x", IcrBox::ShutdownX, &IcrLogic::updateShutdown);
  grid->addWidget(shutdownX_, kShutdownRow, 1);
  shutdownY_ = box(page, "Shutdown Y", "icr-shutdown-y", IcrBox::ShutdownY, &IcrLogic::updateShutdown);
  grid->addWidget(shutdownY_, kShutdownRow, 2);
  // Into the empty cells beside it, so that the column of entries stays narrow.
  grid->addWidget(new QLabel("Select to enable amplifier", page), kShutdownRow, 3, 1, 3);

  // Kept in a field, unlike the captions above, because applyBoardLayout() hides it together with
  // its two boxes.
  peakingLabel_ = label("Peaking", kPeakingRow, 0);
  peakingLow_ = box(page, "Peaking Low", "icr-peaking-low", IcrBox::PeakingLow, &IcrLogic::updatePeaking);
  grid->addWidget(peakingLow_, kPeakingRow, 1);
  peakingHigh_ = box(page, "Peaking High", "icr-peaking-high", IcrBox::PeakingHigh, &IcrLogic::updatePeaking);
  grid->addWidget(peakingHigh_, kPeakingRow, 2);
}

// Fills one row per lane from firstRow on and stores the widgets in `lanes`, where applyLanes()
// and the "Set" methods find them by lane index. Needs grid_, so build() calls it after creating
// the layout. With name "gain", lane XI gets the entry icr-gain-XI and the reading
// icr-gain-reading-XI.
void WindowICR::buildLaneRows(QWidget* page, LaneRows& lanes, int firstRow, const char* caption, const char* name,
                              void (WindowICR::*action)()) {
  grid_->addWidget(new QLabel(caption, page), firstRow, 0);
  const QString prefix = QString("icr-%1-").arg(name);
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const int row = firstRow + lane;
    grid_->addWidget(new QLabel(laneName(lane), page), row, 1);
    auto* reading = new QLabel("0.0 V", page);
    reading->setObjectName(QString("icr-%1-reading-").arg(name) + laneName(lane));
    grid_->addWidget(reading, row, 2);
    auto* entry = new QLineEdit(page);
    entry->setObjectName(prefix + laneName(lane));
    Style::setEntryValid(entry, true);
    grid_->addWidget(entry, row, 3);
    // The pointer `entry` is captured by value, since the loop variable is gone by the time the
    // signal fires.
    connections_.push_back(QObject::connect(entry, &QLineEdit::textEdited, page, [entry](const QString& text) {
      Style::setEntryValid(entry, text.trimmed().isEmpty() || session::icrStepsEntry(text.toStdString()));
    }));
    auto* unit = new QLabel("V", page);
    grid_->addWidget(unit, row, 4);
    lanes.readings[at(lane)] = reading;
    lanes.entries[at(lane)] = entry;
    lanes.units[at(lane)] = unit;
  }
  lanes.set = new QPushButton("Set", page);
  lanes.set->setObjectName(QString("icr-set-%1").arg(name));
  // One button serves the whole block, so it sits in the first lane's row.
  grid_->addWidget(lanes.set, firstRow, 5);
  connections_.push_back(
      QObject::connect(lanes.set, &QPushButton::clicked, page, [this, action] { (this->*action)(); }));
}

// Makes a check box whose click records the new state in logic_ and then runs `handler` on a
// worker. The caller places it in the grid.
QCheckBox* WindowICR::box(QWidget* page, const char* text, const char* name, IcrBox which,
                          void (IcrLogic::*handler)()) {
  auto* b = new QCheckBox(QString::fromLatin1(text), page);
  b->setObjectName(name);
  // Only the operator's click writes: a read-back setting the box does not.
  connections_.push_back(QObject::connect(b, &QCheckBox::clicked, page, [this, which, handler](bool on) {
    // Recorded before the worker starts, so the handler finds the new state in logic_ and need not
    // touch the widget from another thread.
    logic_->setBox(which, on);
    workers_.start("ICR-checkbox", [this, handler] { (logic_.get()->*handler)(); });
  }));
  return b;
}

// Runs on the loop's thread, so it touches no widget; the pass is told whether the tab is enabled,
// and its results arrive through the sink.
void WindowICR::updatevalues() { logic_->pass(ctx_.ui.state("ICR")); }

// Does nothing if the chosen index has no configuration or the hook is empty, as it is before
// WindowGraph::start() and after that tab's destruction.
void WindowICR::set_graph_trace() {
  const auto config = session::icrTraceConfig(trace_->currentIndex());
  if (config && ctx_.hooks.set_graph_config) ctx_.hooks.set_graph_config(config->first, config->selected);
}

// Passes the texts of all lanes by lane index, including entries that applyAgcLayout() has hidden.
// Parsing is left to logic_, whose verdict per lane returns as `valid` in a report.
void WindowICR::setgain() {
  std::array<std::string, kIcrLanes> texts;
  for (int lane = 0; lane < kIcrLanes; ++lane) texts[at(lane)] = gain_.entries[at(lane)]->text().toStdString();
  logic_->setgain(texts);
}

void WindowICR::setoutpadj() {
  std::array<std::string, kIcrLanes> texts;
  for (int lane = 0; lane < kIcrLanes; ++lane) texts[at(lane)] = outputAdjust_.entries[at(lane)]->text().toStdString();
  logic_->setoutpadj(texts);
}

// The raw text goes to logic_; a verdict on it comes back as voaValid and colours the entry.
void WindowICR::setVOA() { logic_->setVOA(voaEntry_->text().toStdString()); }

void WindowICR::apply(const session::IcrReport& r) {
  if (r.photodiodes)
    for (int ch = 0; ch < kIcrChannels; ++ch) {
      pdReadings_[at(ch)]->setText(QString::fromStdString((*r.photodiodes)[at(ch)].reading));
      pdComments_[at(ch)]->setText(QString::fromStdString((*r.photodiodes)[at(ch)].comment));
    }
  if (r.tiaCurrents)
    for (int lane = 0; lane < kIcrLanes; ++lane)
      tiaCurrents_[at(lane)]->setText(QString::fromStdString((*r.tiaCurrents)[at(lane)]));
  for (int lane = 0; lane < kIcrLanes; ++lane)
    if (r.peaks[at(lane)]) peaks_[at(lane)]->setText(QString::fromStdString(*r.peaks[at(lane)]));
  // Handled before voaEntry, so in a report that carries both, the read-back decides the final
  // colour.
  if (r.voaValid) Style::setEntryValid(voaEntry_, *r.voaValid);
  // A read-back replaces whatever the entry held, a refused text too: the board's value
  // is a good one, so the entry is blue again.
  if (r.voaEntry) {
    voaEntry_->setText(QString::fromStdString(*r.voaEntry));
    Style::setEntryValid(voaEntry_, true);
  }
  if (r.voaReading) voaReading_->setText(QString::fromStdString(*r.voaReading));
  applyLanes(gain_, r.gain);
  applyLanes(outputAdjust_, r.outputAdjust);
  if (r.tiaBoxes)
    for (int lane = 0; lane < kIcrLanes; ++lane) tiaBoxes_[at(lane)]->setChecked((*r.tiaBoxes)[at(lane)]);
  // Index 0 is the X or Low box and index 1 the Y or High box; a missing pair leaves both boxes
  // alone.
  const auto check = [](const std::optional<std::array<bool, 2>>& on, QCheckBox* first, QCheckBox* second) {
    if (!on) return;
    first->setChecked((*on)[0]);
    second->setChecked((*on)[1]);
  };
  check(r.agcBoxes, agcX_, agcY_);
  check(r.shutdownBoxes, shutdownX_, shutdownY_);
  check(r.peakingBoxes, peakingLow_, peakingHigh_);
  if (r.agcLayout) applyAgcLayout(*r.agcLayout);
  if (r.boardLayout) applyBoardLayout(*r.boardLayout);
}

// Each lane's three parts are independent, so a report can mark one lane's entry as refused and
// leave the others untouched. As with the VOA, the verdict comes first and a read-back overrides
// it.
void WindowICR::applyLanes(const LaneRows& rows, const session::IcrLaneRowsReport& r) {
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    QLineEdit* entry = rows.entries[at(lane)];
    if (r.valid[at(lane)]) Style::setEntryValid(entry, *r.valid[at(lane)]);
    if (r.entry[at(lane)]) {
      entry->setText(QString::fromStdString(*r.entry[at(lane)]));
      Style::setEntryValid(entry, true);
    }
    if (r.reading[at(lane)]) rows.readings[at(lane)]->setText(QString::fromStdString(*r.reading[at(lane)]));
  }
}

// A lane offers either its output adjust entry or its gain entry. With automatic = {true, true,
// false, false}, lanes 0 and 1 show output adjust and lanes 2 and 3 show gain; the readings of
// both blocks stay visible.
void WindowICR::applyAgcLayout(const session::IcrAgcLayout& layout) {
  for (int lane = 0; lane < kIcrLanes; ++lane) {
    const bool automatic = layout.automatic[at(lane)];
    showAll({outputAdjust_.entries[at(lane)], outputAdjust_.units[at(lane)]}, automatic);
    showAll({gain_.entries[at(lane)], gain_.units[at(lane)]}, !automatic);
  }
  // The buttons follow flags of their own, because one button covers lanes that may be in
  // different modes.
  gain_.set->setVisible(layout.gainSetShown);
  outputAdjust_.set->setVisible(layout.outputAdjustSetShown);
}

// Version and class texts change only when present, whereas the visibility flags and the two box
// texts are applied on every call, so a layout must describe them completely.
void WindowICR::applyBoardLayout(const session::IcrBoardLayout& layout) {
  if (layout.versionText) version_->setText(QString::fromStdString(*layout.versionText));
  if (layout.classText) class_->setText(QString::fromStdString(*layout.classText));
  showAll({peakingLabel_, peakingLow_, peakingHigh_}, layout.peakingShown);
  for (int ch = 0; ch < kIcrChannels; ++ch)
    showAll({pdLabels_[at(ch)], pdReadings_[at(ch)], pdComments_[at(ch)]}, layout.photodiodeRowShown[at(ch)]);
  for (int lane = 0; lane < kIcrLanes; ++lane)
    showAll({tiaLabels_[at(lane)], tiaBoxes_[at(lane)], tiaCurrents_[at(lane)]}, layout.tiaRowShown[at(lane)]);
  // The pairs are treated in opposite ways: for AGC the X box can vanish and the Y box is renamed,
  // for shutdown Y can vanish and X is renamed.
  agcX_->setVisible(layout.agcXShown);
  agcY_->setText(QString::fromStdString(layout.agcYText));
  shutdownY_->setVisible(layout.shutdownYShown);
  shutdownX_->setText(QString::fromStdString(layout.shutdownXText));
}

}  // namespace lorvex::gui
