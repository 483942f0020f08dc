// The ICR control board tab: the grid init builds, the one-time set-up and the layout
// by board class and version as the widgets show them, the readings the loop posts,
// the check boxes' workers, the "Set" buttons and the trace list's call to the graph.
// What the tab computes without a window is tested in the core tests (test_icr_logic.cpp).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "IcrBoardModel.h"
#include "ScriptedLink.h"
#include "SimLaserLink.h"
#include "Style.h"
#include "TempDir.h"
#include "WidgetFinder.h"
#include "WindowICR.h"
#include "link/ITLAConstants.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::Reply;
using lorvex::gui::AppContext;
using lorvex::gui::WindowICR;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::ScriptedLink;
using lorvex::testing::SimLaserLink;
namespace keys = lorvex::keys;

namespace {

// Puts a WindowICR into a real tab book, on a scripted register link or a simulated board, and
// checks its widgets and the register writes. The fixture fills the parameter store; build() then
// creates the tab, adds it to the book and, when active, enables it. From then on the tab's
// threads ask the link and post to the widgets. A test therefore prepares parameters and answers
// first, builds, waits with until() for the set-up to show, and then clicks or compares. Results
// from a thread need such a wait, while a Set button is expected to have written when click()
// returns.
constexpr int kStep = lorvex::ICR_CHANNEL_STEP;

// A scripted board the loop, the workers and the GUI thread may ask at once; the test
// changes its answers through with().
class LockedLink : public lorvex::RegisterLink {
 public:
  // Registers without a scripted answer read as zero (Unknown::ReadsZero), so a plain LockedLink
  // acts as a board with both AGC boxes clear and no TIA enabled.
  LockedLink() { link_.set(lorvex::REG_IcrVoa, 0); }
  Reply ITLA(int reg, int data, int rw) override {
    std::lock_guard lock(mutex_);
    return link_.ITLA(reg, data, rw);
  }
  Reply ITLA(const std::string& command) override {
    std::lock_guard lock(mutex_);
    return link_.ITLA(command);
  }
  int ITLALastError() const override {
    std::lock_guard lock(mutex_);
    return link_.ITLALastError();
  }
  // The change runs under the mutex, so no register call from another thread lands between two
  // settings made in one change. The mutex is not recursive: the callback must work on the
  // ScriptedLink it is handed, as calling back into this object would deadlock.
  void with(const std::function<void(ScriptedLink&)>& change) {
    std::lock_guard lock(mutex_);
    change(link_);
  }
  // Copies the pairs out under the lock, so the caller can compare them while workers go on
  // writing. The result is a snapshot: a condition given to until() has to call this again on each
  // try.
  std::vector<std::pair<int, int>> writes() {
    std::vector<std::pair<int, int>> w;
    with([&w](ScriptedLink& l) {
      for (const auto& r : l.writes()) w.emplace_back(r.reg, r.data);
    });
    return w;
  }
  int reads(int reg) {
    int n = 0;
    with([&](ScriptedLink& l) {
      // rw is zero for a read, so the sum gains 1 for each logged read of this register and 0 for
      // a write or for another register.
      for (const auto& r : l.log) n += !r.rw && r.reg == reg;
    });
    return n;
  }

 private:
  mutable std::mutex mutex_;
  ScriptedLink link_{ScriptedLink::Unknown::ReadsZero};
};

// isHidden() reports the widget's own hidden flag. isVisible() would not do, because it is false
// for children of a window that is not on the screen, and the tests do not show the book.
bool shown(const QWidget* w) { return !w->isHidden(); }
bool red(const QLineEdit* e) { return e->palette().color(QPalette::Text) == lorvex::gui::Style::errorColour(); }
std::string text(const QLabel* l) { return l->text().toStdString(); }

// The text a cell shows, whatever the widget.
QString cellText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QComboBox*>(w)) return m->currentText();
  // QAbstractButton covers both push buttons and check boxes. A kind not listed gives "?", which
  // differs from the empty text expected of blank entries and uncaptioned boxes, so it fails the
  // comparison instead of passing as blank.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return "?";
}

class IcrTabTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so this order matters: simLink works on the board and
  // goes before it, the tab goes before the book and the links, and the directory outlasts the
  // context built on its path.
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  LockedLink scripted;
  sim::LaserConfig boardConfig;
  std::unique_ptr<sim::IcrBoardModel> board;
  std::unique_ptr<SimLaserLink> simLink;
  QTabWidget book;
  std::unique_ptr<WindowICR> tab;

  static WindowICR::Timing fast() { return {10ms, 20ms}; }

  void SetUp() override {
    // Defaults for a class 20, version 3 board. Adding a key again replaces its value, which the
    // class 40 test relies on; such a change has to come before build(), since the set-up runs
    // once.
    lorvex::session::addStartupParameters(ctx.parameters);
    ctx.parameters.Add_Parameter(keys::Interupts, true);
    ctx.parameters.Add_Parameter(keys::ICRclass, 20);
    ctx.parameters.Add_Parameter(keys::ICRversion, 3);
  }
  void TearDown() override {
    // The loop and the workers still use the tab and the link, so they have to end before the tab
    // is destroyed.
    EXPECT_TRUE(endLoops(ctx, 30s));
    tab.reset();
  }

  // With active false the page stays hidden and the test enables "ICR" itself, which lets it look
  // at the state before and after.
  void build(lorvex::RegisterLink& link, WindowICR::Timing timing = fast(), bool active = true) {
    tab = std::make_unique<WindowICR>(ctx, link, timing);
    tab->init(&book, active);
    if (active) ctx.ui.enable("ICR");
  }
  void buildOnSimBoard() {
    board = std::make_unique<sim::IcrBoardModel>(boardConfig);
    simLink = std::make_unique<SimLaserLink>(*board);
    build(*simLink);
  }
  // Bounded only to catch a hang: the loop and the workers post when they come round.
  static bool until(const std::function<bool()>& done) { return lorvex::testing::waitFor(done, 30s); }
  // The set-up has run and its changes are on the widgets.
  bool setUpShown() const { return tab->versionLabel()->text().startsWith("Version"); }
};

}  // namespace

TEST_F(IcrTabTest, InitBuildsTheGridHiddenAndRegistered) {
  build(scripted, {1h, 1h}, false);
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "ICR Control Board");
  EXPECT_EQ(book.widget(0), tab->page());
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("ICR"));
  ctx.ui.enable("ICR");
  // Runs the calls queued for the GUI thread, so that the enabling has reached the book before its
  // visibility is checked.
  runPosted();
  EXPECT_TRUE(book.isTabVisible(0));

  QGridLayout* grid = tab->grid();
  ASSERT_EQ(grid, tab->page()->layout());
  EXPECT_EQ(grid->rowCount(), WindowICR::kRows);
  EXPECT_EQ(grid->columnCount(), WindowICR::kColumns);
  const struct {
    int row, column;
    const char* text;
  } cells[] = {
      {0, 0, "Plot channel"},
      {0, 4, "photodiode_XIn"},
      {1, 0, "TIA"},
      {1, 1, "TIA 1"},
      {1, 2, ""},
      {1, 3, "0 mA"},
      {1, 4, "PCB version"},
      {2, 1, "TIA 2"},
      {2, 2, ""},
      {2, 3, "0 mA"},
      {2, 4, "ICR class"},
      {3, 1, "TIA 3"},
      {3, 3, "0 mA"},
      {4, 1, "TIA 4"},
      {4, 3, "0 mA"},
      {5, 0, "signal path VOA"},
      {5, 2, "0 V"},
      {5, 3, "0"},
      {5, 4, "V"},
      {5, 5, "Set"},
      {6, 0, "Photodiodes"},
      {6, 1, "XIn"},
      {6, 2, "0.000"},
      {6, 3, ""},
      {7, 1, "XIp"},
      {8, 1, "XQn"},
      {9, 1, "XQp"},
      {10, 1, "YIn"},
      {11, 1, "YIp"},
      {12, 1, "YQn"},
      {13, 1, "YQp"},
      {13, 2, "0.000"},
      {14, 0, "PD Signal"},
      {14, 1, ""},
      {14, 2, "0.000"},
      {14, 3, ""},
      {15, 0, "Gain"},
      {15, 1, "XI"},
      {15, 2, "0.0 V"},
      {15, 3, ""},
      {15, 4, "V"},
      {15, 5, "Set"},
      {16, 1, "XQ"},
      {17, 1, "YI"},
      {18, 1, "YQ"},
      {18, 2, "0.0 V"},
      {18, 3, ""},
      {18, 4, "V"},
      {19, 0, "Output Adjust"},
      {19, 1, "XI"},
      {19, 2, "0.0 V"},
      {19, 3, ""},
      {19, 4, "V"},
      {19, 5, "Set"},
      {22, 1, "YQ"},
      {22, 2, "0.0 V"},
      {23, 0, "Peak Detection"},
      {23, 1, "XI"},
      {23, 2, "0.0 V"},
      {26, 1, "YQ"},
      {26, 2, "0.0 V"},
      {27, 0, "MGCAGC"},
      {27, 1, "AGC X"},
      {27, 2, "AGC Y"},
      {28, 0, "Shutdown"},
      {28, 1, "Shutdown X"},
      {28, 2, "Shutdown Y"},
      {28, 3, "Select to enable amplifier"},
      {29, 0, "Peaking"},
      {29, 1, "Peaking Low"},
      {29, 2, "Peaking High"},
  };
  // The assertion stops the test at an empty cell, because the next line would otherwise go
  // through a null pointer. The row and column in the message tell which entry of the table
  // failed.
  for (const auto& c : cells) {
    QLayoutItem* item = grid->itemAtPosition(c.row, c.column);
    ASSERT_TRUE(item && item->widget()) << c.row << "," << c.column;
    EXPECT_EQ(cellText(item->widget()).toStdString(), c.text) << c.row << "," << c.column;
  }
  // Cells the layout leaves empty.
  for (const auto& [row, column] : {std::pair{0, 5}, {1, 5}, {3, 4}, {6, 4}, {16, 5}, {23, 3}, {27, 3}, {29, 3}})
    EXPECT_EQ(grid->itemAtPosition(row, column), nullptr) << row << "," << column;

  // "Plot channel" spans the first four columns, right-aligned; the widgets' kinds.
  int row = 0, column = 0, rows = 0, columns = 0;
  const int plot = grid->indexOf(grid->itemAtPosition(0, 0)->widget());
  grid->getItemPosition(plot, &row, &column, &rows, &columns);
  EXPECT_EQ(std::tuple(row, column, columns), std::tuple(0, 0, 4));
  EXPECT_EQ(grid->itemAt(plot)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  // Each group of four lanes fills consecutive rows: lane 3 has its TIA box in row 4, its gain
  // entry in row 18 and its output adjust entry in row 22.
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(grid->itemAtPosition(1 + lane, 2)->widget(), tab->tiaBox(lane));
    EXPECT_EQ(grid->itemAtPosition(15 + lane, 3)->widget(), tab->gainEntry(lane));
    EXPECT_EQ(grid->itemAtPosition(19 + lane, 3)->widget(), tab->outputAdjustEntry(lane));
  }
  EXPECT_EQ(grid->itemAtPosition(5, 3)->widget(), tab->voaEntry());
  EXPECT_EQ(grid->itemAtPosition(0, 4)->widget(), tab->traceList());

  // The trace list's seventeen choices in the graph's order.
  QComboBox* trace = tab->traceList();
  ASSERT_EQ(trace->count(), 17);
  // The index is what the graph is called with, so the order of the list is part of its contract:
  // index 9 begins the peak voltages and index 16 is the last of the seventeen.
  EXPECT_EQ(trace->itemText(9), "PeakV_XI");
  EXPECT_EQ(trace->itemText(16), "TIACurrent_YQ");

  // Every widget of the grid: "calibre" (or what stands in for it) at 12, normal.
  for (int i = 0; i < grid->count(); ++i) {
    // A spacer or a nested layout would give a null widget here, so the check also requires that
    // the grid holds widgets and nothing else.
    QWidget* w = grid->itemAt(i)->widget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->font().pointSize(), 12) << cellText(w).toStdString();
    EXPECT_EQ(w->font().family(), lorvex::gui::Style::family());
    EXPECT_EQ(w->font().weight(), QFont::Normal);
    EXPECT_FALSE(w->font().italic());
  }

  // The names the test hook drives the tab by.
  for (const char* name : {"icr-trace", "icr-tia-1", "icr-tia-4", "icr-voa", "icr-set-voa", "icr-gain-XI", "icr-oa-YQ",
                           "icr-set-gain", "icr-set-oa", "icr-pd-Cath", "icr-pd-comment-XIn", "icr-agc-x",
                           "icr-peaking-high", "icr-version", "icr-class", "icr-peak-YQ"})
    EXPECT_NE(tab->page()->findChild<QWidget*>(name), nullptr) << name;
  // The loop's thread is already living after init, although the tab was built inactive.
  EXPECT_EQ(ctx.threads.living(), std::vector<std::string>{"ICR"});
}

TEST_F(IcrTabTest, AClass40Version2BoardHidesItsMissingCellsAndRelabelsTheBoxes) {
  ctx.parameters.Add_Parameter(keys::ICRclass, 40);
  ctx.parameters.Add_Parameter(keys::ICRversion, 2);
  scripted.with([](ScriptedLink& l) {
    l.set(lorvex::REG_IcrAgc, 1);  // X only: on class 40 X follows Y, so the box shows clear
    l.set(lorvex::REG_IcrShutdown, 1);
  });
  build(scripted);
  // The grid starts with "PCB version", which does not begin with "Version"; the set-up turns it
  // into "Version 2". Waiting for that prefix therefore tells the finished set-up from the initial
  // caption.
  ASSERT_TRUE(until([&] { return setUpShown(); }));
  EXPECT_EQ(tab->versionLabel()->text(), "Version 2");
  EXPECT_EQ(tab->classLabel()->text(), "Class 40");
  for (int ch : {1, 3, 4, 6})
    EXPECT_FALSE(shown(tab->pdLabel(ch)) || shown(tab->pdReading(ch)) || shown(tab->pdComment(ch))) << ch;
  for (int ch : {0, 2, 5, 7, 8}) EXPECT_TRUE(shown(tab->pdLabel(ch)) && shown(tab->pdReading(ch))) << ch;
  // tiaBox(lane) sits in row 1 + lane, so lanes 1 and 3 are the rows captioned TIA 2 and TIA 4.
  for (int lane : {1, 3})
    EXPECT_FALSE(shown(tab->tiaLabel(lane)) || shown(tab->tiaBox(lane)) || shown(tab->tiaCurrent(lane))) << lane;
  for (int lane : {0, 2}) EXPECT_TRUE(shown(tab->tiaLabel(lane)) && shown(tab->tiaBox(lane))) << lane;
  EXPECT_FALSE(shown(tab->agcX()));
  EXPECT_EQ(tab->agcY()->text(), "AGC");
  EXPECT_FALSE(tab->agcY()->isChecked());
  EXPECT_FALSE(shown(tab->shutdownY()));
  EXPECT_EQ(tab->shutdownX()->text(), "Output Control");
  EXPECT_TRUE(tab->shutdownX()->isChecked());
  EXPECT_FALSE(shown(tab->peakingLabel()) || shown(tab->peakingLow()) || shown(tab->peakingHigh()));
  // The peaking register is read once even though its controls are hidden on this board, so hiding
  // them does not skip the read.
  EXPECT_EQ(scripted.reads(lorvex::REG_IcrPeaking), 1);
}

TEST_F(IcrTabTest, AClass20Version3BoardShowsEveryCellUnderItsOwnCaptions) {
  build(scripted);
  ASSERT_TRUE(until([&] { return setUpShown(); }));
  EXPECT_EQ(tab->classLabel()->text(), "Class 20");
  for (int ch = 0; ch < 9; ++ch) EXPECT_TRUE(shown(tab->pdLabel(ch)) && shown(tab->pdComment(ch))) << ch;
  for (int lane = 0; lane < 4; ++lane) EXPECT_TRUE(shown(tab->tiaBox(lane)) && shown(tab->tiaCurrent(lane))) << lane;
  EXPECT_TRUE(shown(tab->agcX()) && shown(tab->shutdownY()) && shown(tab->peakingLow()));
  EXPECT_EQ(tab->agcY()->text(), "AGC Y");
  EXPECT_EQ(tab->shutdownX()->text(), "Shutdown X");
  // Both AGC boxes clear: gain entries shown, output adjust entries hidden and floating.
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_TRUE(shown(tab->gainEntry(lane)) && shown(tab->gainUnit(lane))) << lane;
    EXPECT_FALSE(shown(tab->outputAdjustEntry(lane)) || shown(tab->outputAdjustUnit(lane))) << lane;
    EXPECT_EQ(text(tab->outputAdjustReading(lane)), "floating");
    // The grid starts with "0.0 V"; the second decimal shows that the text now comes from a
    // reading. There is no wait here, so these texts must be on the widgets by the time the
    // version label has changed.
    EXPECT_EQ(text(tab->gainReading(lane)), "0.00 V");
  }
  EXPECT_TRUE(shown(tab->gainSet()));
  EXPECT_FALSE(shown(tab->outputAdjustSet()));
}

TEST_F(IcrTabTest, TheLoopPostsTheReadingsAndTheRangeCommentsComeAndGo) {
  scripted.with([](ScriptedLink& l) {
    l.set(lorvex::REG_IcrPdCurrent, 1234);
    l.set(lorvex::REG_IcrPdRange, 100);
    // A channel is addressed by its number times kStep in the data word, so 8 * kStep picks
    // channel 8 and 0 picks channel 0. These two answers override the general 100: a range of 1
    // has to show as overflow and 256 as too little light.
    l.setFor(lorvex::REG_IcrPdRange, 8 * kStep, Reply::number(1));
    l.setFor(lorvex::REG_IcrPdRange, 0, Reply::number(256));
    l.set(lorvex::REG_IcrTiaCurrent, 150);
    l.set(lorvex::REG_IcrVoa, 275);
  });
  ctx.measurements.create_ICR_measurement();
  build(scripted);
  ASSERT_TRUE(until([&] { return text(tab->pdComment(8)) == "PD OVERFLOW"; }));
  EXPECT_EQ(text(tab->pdComment(0)), "NOT ENOUGH LIGHT");
  EXPECT_EQ(text(tab->pdReading(8)), "1.234 mA");
  // The raw values are scaled for display: 1234 gives 1.234 mA for a photodiode, 275 gives 2.75 V
  // for the VOA and 150 gives 1.5 mA for a TIA. The TIA and peak texts are compared without a wait
  // of their own, so they must be there once the VOA reading is.
  ASSERT_TRUE(until([&] { return text(tab->voaReading()) == "2.75 V"; }));
  EXPECT_EQ(text(tab->tiaCurrent(3)), "1.5 mA");
  EXPECT_EQ(text(tab->peakReading(0)), "");  // an ICR set not polled yet: nothing to show

  scripted.with([](ScriptedLink& l) {
    // A range of 5 lies between the two limits and calls for no comment, so the loop has to clear
    // the earlier texts and not just leave them standing.
    l.setFor(lorvex::REG_IcrPdRange, 8 * kStep, Reply::number(5));
    l.setFor(lorvex::REG_IcrPdRange, 0, Reply::number(5));
  });
  ASSERT_TRUE(until([&] { return text(tab->pdComment(8)).empty() && text(tab->pdComment(0)).empty(); }));
}

TEST_F(IcrTabTest, TickingTia1AndTia3WritesFiveFromAWorker) {
  build(scripted);
  // The set-up ticks the boxes from the board's answers, so a click made before it has finished
  // could be undone.
  ASSERT_TRUE(until([&] { return setUpShown(); }));
  tab->tiaBox(0)->click();
  tab->tiaBox(2)->click();
  // Each click has its own worker; whichever writes last writes both boxes.
  ASSERT_TRUE(until([&] {
    const auto w = scripted.writes();
    // TIA 1 is bit 0 and TIA 3 is bit 2, so both ticked give 1 + 4 = 5. Waiting for two writes
    // makes sure both workers are done; the first write may hold only one of the bits, so just the
    // last is compared.
    return w.size() == 2 && w.back() == std::pair{lorvex::REG_IcrTiaEnable, 5};
  }));
}

TEST_F(IcrTabTest, OnTheSimulatedBoardAgcXFloatsTheXGainsAndSetWritesTheEnteredLane) {
  buildOnSimBoard();
  ASSERT_TRUE(until([&] { return setUpShown(); }));
  // The board's power-up settings, read back.
  ASSERT_TRUE(until([&] { return tab->gainEntry(1)->text() == "1.65"; }));
  EXPECT_EQ(tab->voaEntry()->text(), "1.50");
  for (int lane = 0; lane < 4; ++lane) EXPECT_TRUE(tab->tiaBox(lane)->isChecked()) << lane;

  // setChecked returns an error text, empty when the box could be set.
  std::string error = lorvex::gui::widgets::setChecked(tab->agcX(), true);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(until([&] { return text(tab->gainReading(0)) == "floating"; }));
  EXPECT_EQ(text(tab->gainReading(1)), "floating");
  EXPECT_EQ(text(tab->gainReading(2)), "1.65 V");
  EXPECT_FALSE(shown(tab->gainEntry(0)));
  EXPECT_TRUE(shown(tab->outputAdjustEntry(0)));
  EXPECT_TRUE(shown(tab->gainSet()) && shown(tab->outputAdjustSet()));
  // The list is compared whole: the set-up and the loop may read the board but must not write to
  // it, so the single write is the X bit of the AGC register. Lanes 0 and 1 belong to X and float,
  // lanes 2 and 3 stay on their gain.
  EXPECT_EQ(simLink->writes(), (std::vector<std::pair<int, int>>{{lorvex::REG_IcrAgc, 1}}));

  // YI to 2.00 V (v = 155) and a YQ that does not fit the field: only YI is written.
  tab->gainEntry(2)->setText("2.00");
  tab->gainEntry(3)->setText("60");
  tab->gainSet()->click();
  // The data word joins the lane and the value: 2 * kStep selects YI and 155 is its setting. That
  // this is still the last write also shows nothing went out for YQ, which comes after it.
  EXPECT_EQ(simLink->writes().back(), (std::pair{lorvex::REG_IcrGain, 2 * kStep + 155}));
  // The refused YQ was red; the read-back shows the board's good value again, in blue.
  ASSERT_TRUE(until([&] { return text(tab->gainReading(2)) == "2.00 V" && tab->gainEntry(3)->text() == "1.65"; }));
  EXPECT_FALSE(red(tab->gainEntry(2)));
  EXPECT_FALSE(red(tab->gainEntry(3)));

  // An unedited Set writes nothing new.
  const auto before = simLink->writes().size();
  tab->gainSet()->click();
  EXPECT_EQ(simLink->writes().size(), before);

  // The register counts in hundredths of a volt. In binary floating point 1.15 * 100 comes out
  // just under 115, so cutting off the decimals would send 114; the expected 115 needs rounding.
  tab->voaEntry()->setText("1.15");
  tab->voaSet()->click();
  EXPECT_EQ(simLink->writes().back(), (std::pair{lorvex::REG_IcrVoa, 115}));
  ASSERT_TRUE(until([&] { return text(tab->voaReading()) == "1.15 V"; }));
}

TEST_F(IcrTabTest, TheTraceListCallsTheGraphsConfiguration) {
  std::vector<std::pair<int, std::optional<int>>> calls;
  build(scripted, {1h, 1h});
  // Without the graph's hook a pick does nothing.
  EXPECT_EQ(lorvex::gui::widgets::pick(tab->traceList(), "PeakV_XQ"), "");
  // Set after build() on purpose: the tab has to look the hook up at each pick and not keep what
  // it found at init.
  ctx.hooks.set_graph_config = [&calls](int first, std::optional<int> selected) {
    calls.emplace_back(first, selected);
  };
  for (const char* choice : {"photodiode_XIn", "PeakV_XI", "TIACurrent_XQ", "TIACurrent_YQ"})
    ASSERT_EQ(lorvex::gui::widgets::pick(tab->traceList(), choice), "") << choice;
  // Each pair is the first index of the choice's group and the choice's own index. TIACurrent_XQ
  // is entry 14 in the group that starts at 13, which gives {13, 14}; PeakV_XI opens its group and
  // gives {9, 9}.
  const std::vector<std::pair<int, std::optional<int>>> expected = {{0, 0}, {9, 9}, {13, 14}, {13, 16}};
  EXPECT_EQ(calls, expected);
}

TEST_F(IcrTabTest, ShutdownEndsTheLoopWithItsLine) {
  build(scripted);
  ASSERT_TRUE(until([&] { return setUpShown(); }));
  testing::internal::CaptureStdout();
  // The result is kept and the capture closed before anything is checked, so a failure message is
  // not swallowed by the capture. The line is searched for, not compared whole, as other output
  // may surround it.
  const bool ended = lorvex::testing::endLoopsOnShutdown(ctx, 30s);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Terminating thread ICR\n"), std::string::npos) << out;
}
