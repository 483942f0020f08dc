// The analog array tab: the grid init builds, the layout pass as the widgets show it
// (slots by AAChannels, VOA controls, text shrinking), the mode and "Update" buttons
// and the plot channel list's call to the graph. What the tab computes without a
// window is tested in the core tests (test_analog_array_logic.cpp).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "Style.h"
#include "TempDir.h"
#include "WidgetFinder.h"
#include "WindowAnalogArray.h"
#include "link/ITLAConstants.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::Reply;
using lorvex::gui::AppContext;
using lorvex::gui::WindowAnalogArray;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
namespace keys = lorvex::keys;

namespace {

using Requests = std::vector<std::pair<int, int>>;  // (register, data)

// An array whose VOA registers hold what is written, per selected channel; the loop
// and the GUI thread may ask at once.
class Array : public lorvex::RegisterLink {
 public:
  // Logs every request, then acts on it. A write to REG_Channel only moves the selection; any
  // other write is stored under the selected channel. Writing 2 to REG_Channel and then 65186 to
  // REG_AaPowerTarget stores 65186 for channel 2, and a read gives it back while 2 stays selected.
  Reply ITLA(int reg, int data, int rw) override {
    std::lock_guard lock(mutex_);
    log_.push_back({reg, data, rw});
    if (rw) {
      if (reg == lorvex::REG_Channel) selected_ = data;
      else held_[{selected_, reg}] = data;
      return Reply::number(data);
    }
    // A register nobody wrote reads 0, so a channel without a held mode reports mode 0, which the
    // tab shows as constant absorption.
    const auto it = held_.find({selected_, reg});
    return Reply::number(it == held_.end() ? 0 : it->second);
  }
  Reply ITLA(const std::string&) override { return Reply::none(); }
  int ITLALastError() const override { return lorvex::ITLA_NOERROR; }

  // Sets a register directly, without moving the selection or adding to the log, so a test can
  // change what the array reports while the tab is running.
  void hold(int ch, int reg, int value) {
    std::lock_guard lock(mutex_);
    held_[{ch, reg}] = value;
  }
  Requests writes() const { return filtered(1); }
  Requests reads() const { return filtered(0); }
  void clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

 private:
  struct Request {
    int reg, data, rw;
  };
  // Builds a copy under the lock, in request order, so a test can compare it while the loop goes
  // on asking.
  Requests filtered(int rw) const {
    std::lock_guard lock(mutex_);
    Requests r;
    for (const auto& q : log_)
      if (q.rw == rw) r.emplace_back(q.reg, q.data);
    return r;
  }
  mutable std::mutex mutex_;
  int selected_ = -1;
  std::map<std::pair<int, int>, int> held_;
  std::vector<Request> log_;
};

// Asks for the widget's own hidden flag. isVisible() would also be false whenever the notebook
// itself has not been shown, as in most of these tests.
bool shown(const QWidget* w) { return !w->isHidden(); }
bool red(const QLineEdit* e) { return e->palette().color(QPalette::Text) == lorvex::gui::Style::errorColour(); }

QString cellText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QComboBox*>(w)) return m->currentText();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  // No expected text is "?", so a widget of an unforeseen type fails the comparison.
  return "?";
}

std::vector<QString> items(const QComboBox* menu) {
  std::vector<QString> out;
  for (int i = 0; i < menu->count(); ++i) out.push_back(menu->itemText(i));
  return out;
}

// One tab on its own console objects; a table test builds one per case.
struct Rig {
  // The order of these members matters: ctx needs the directory's path, and tab works on ctx,
  // array and book, so it comes after them.
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  Array array;
  QTabWidget book;
  std::unique_ptr<WindowAnalogArray> tab;

  static WindowAnalogArray::Timing fast() { return {10ms, 20ms, 10ms}; }

  // The defaults are eight channels with VOA. A test that wants other values adds the same keys
  // again before build().
  Rig() {
    lorvex::session::addStartupParameters(ctx.parameters);
    ctx.parameters.Add_Parameter(keys::AAChannels, 8);
    ctx.parameters.Add_Parameter(keys::AAVOA, true);
  }
  ~Rig() {
    // The loop works on the tab, so it has to end before the tab is freed. EXPECT rather than
    // ASSERT lets the reset run even after a timeout.
    EXPECT_TRUE(endLoops(ctx, 30s));
    tab.reset();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void build(WindowAnalogArray::Timing timing = fast(), bool active = true) {
    // The set the connection creates, not polled here: no channel has a reading.
    ctx.measurements.create_AA_measurement();
    tab = std::make_unique<WindowAnalogArray>(ctx, array, timing);
    tab->init(&book, active);
    if (active) ctx.ui.enable("AnalogArray");
  }
  // The layout pass has run and its changes are on the widgets: the power labels
  // come in the pass's last report, with the read-back and the plot choices (blank for
  // a set not polled yet, where the tab starts with a placeholder).
  bool laidOut() const { return tab->powerLabel(0)->text().isEmpty(); }
  int spread(int channels) const {
    return tab->nameLabel(channels - 1)->geometry().top() - tab->nameLabel(0)->geometry().top();
  }
};

// Bounded only to catch a hang: the loop posts when it comes round.
bool until(const std::function<bool()>& done) { return lorvex::testing::waitFor(done, 30s); }

class AnalogArrayTabTest : public ::testing::Test {
 protected:
  // Held by pointer so that table tests can swap in a fresh Rig per case. The assignment builds
  // the new one before it destroys the old, so a reference to the Rig must be taken after it.
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
};

}  // namespace

TEST_F(AnalogArrayTabTest, InitBuildsRowZeroAndTwentyFourHiddenSlots) {
  Rig& r = *rig;
  // The tab is left inactive, with an hour for each timing, so the checks see the cells as init
  // leaves them and not after a layout pass.
  r.build({1h, 1h, 1h}, false);
  ASSERT_EQ(r.book.count(), 1);
  EXPECT_EQ(r.book.tabText(0), "AnalogArray");
  EXPECT_EQ(r.book.widget(0), r.tab->page());
  EXPECT_FALSE(r.book.isTabVisible(0));
  EXPECT_FALSE(r.ctx.ui.state("AnalogArray"));
  r.ctx.ui.enable("AnalogArray");
  runPosted();
  EXPECT_TRUE(r.book.isTabVisible(0));

  QGridLayout* grid = r.tab->grid();
  EXPECT_EQ(grid->rowCount(), 25);
  EXPECT_EQ(grid->columnCount(), 6);
  int row = 0, column = 0, rows = 0, columns = 0;
  // getItemPosition takes a layout index, not a widget, hence the detour through indexOf. The
  // label spans columns 0 to 3 and the list follows in column 4.
  const int plot = grid->indexOf(grid->itemAtPosition(0, 0)->widget());
  grid->getItemPosition(plot, &row, &column, &rows, &columns);
  EXPECT_EQ(std::tuple(row, column, columns), std::tuple(0, 0, 4));
  EXPECT_EQ(cellText(grid->itemAt(plot)->widget()), "Plot channel");
  // The mask drops the vertical bits, so only the horizontal alignment is compared.
  EXPECT_EQ(grid->itemAt(plot)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(grid->itemAtPosition(0, 4)->widget(), r.tab->plotList());
  EXPECT_EQ(items(r.tab->plotList()), (std::vector<QString>{"0", "1", "2", "3"}));
  EXPECT_EQ(r.tab->plotList()->currentText(), "0");

  for (int ch : {0, 7, 23}) {
    // nullptr marks the one text that depends on the slot, such as "Channel 7". The mode caption
    // has a small "a" here; the layout pass writes "Constant Absorption", so the two states can be
    // told apart.
    const std::vector<std::pair<QWidget*, const char*>> cells = {
        {r.tab->nameLabel(ch), nullptr},
        {r.tab->powerLabel(ch), "-50.00 dBm"},
        {r.tab->modeButton(ch), "Constant absorption"},
        {r.tab->powerTarget(ch), ""},
        {r.tab->absorptionTarget(ch), ""},
        {r.tab->unitLabel(ch), "dB "},
        {r.tab->updateButton(ch), "Update"},
    };
    for (const auto& [w, text] : cells) {
      EXPECT_EQ(cellText(w), text ? QString(text) : QString("Channel %1").arg(ch)) << ch;
      EXPECT_FALSE(shown(w)) << ch << " " << cellText(w).toStdString();
      EXPECT_EQ(w->font().family(), lorvex::gui::Style::family());
      EXPECT_EQ(w->font().pointSize(), 15);
    }
    // Slot ch sits in row ch + 1, below the plot row. Column 3 is left out because itemAtPosition
    // returns a single item, and that cell holds two.
    const std::pair<int, QWidget*> columnsOf[] = {{0, r.tab->nameLabel(ch)},
                                                  {1, r.tab->powerLabel(ch)},
                                                  {2, r.tab->modeButton(ch)},
                                                  {4, r.tab->unitLabel(ch)},
                                                  {5, r.tab->updateButton(ch)}};
    for (const auto& [col, w] : columnsOf) EXPECT_EQ(grid->itemAtPosition(ch + 1, col)->widget(), w) << ch;
    // Both entries share column 3, right-aligned.
    for (QLineEdit* entry : {r.tab->powerTarget(ch), r.tab->absorptionTarget(ch)}) {
      grid->getItemPosition(grid->indexOf(entry), &row, &column, &rows, &columns);
      EXPECT_EQ(std::pair(row, column), std::pair(ch + 1, 3));
      EXPECT_EQ(grid->itemAt(grid->indexOf(entry))->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
  }
  // These object names are how widgets are found from outside the class, as the mode button test
  // does with "aa-mode-1".
  for (const char* name : {"aa-plot", "aa-name-0", "aa-power-0", "aa-mode-5", "aa-ptarget-23", "aa-atarget-23",
                           "aa-unit-12", "aa-update-23"})
    EXPECT_NE(r.tab->page()->findChild<QWidget*>(name), nullptr) << name;
  // The loop's thread is started by init even for an inactive tab.
  EXPECT_EQ(r.ctx.threads.living(), std::vector<std::string>{"Analog-Array"});
}

TEST_F(AnalogArrayTabTest, AFixedFontInAnyCaseStartsTheTextAtEight) {
  Rig& r = *rig;
  // Set before build() because the fonts are chosen while the tab is made; without this entry the
  // size starts at 15.
  r.ctx.configuration.add_config(keys::FIXEDFONT, "True");
  r.build({1h, 1h, 1h}, false);
  EXPECT_EQ(r.tab->textsize(), 8);
  EXPECT_EQ(r.tab->nameLabel(3)->font().pointSize(), 8);
}

TEST_F(AnalogArrayTabTest, TheLayoutPassShowsTheSlotsOfAAChannelsAndTheirVoaControls) {
  const struct {
    int channels;
    bool voa;
    int shown;
  } cases[] = {{8, true, 8}, {8, false, 8}, {30, true, 24}, {2, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.voa ? " with VOA" : " without VOA"));
    rig = std::make_unique<Rig>();
    Rig& r = *rig;
    r.ctx.parameters.Add_Parameter(keys::AAChannels, c.channels);
    r.ctx.parameters.Add_Parameter(keys::AAVOA, c.voa);
    for (int ch = 0; ch < 24; ++ch) r.array.hold(ch, lorvex::REG_AaVoaMode, ch % 2);
    r.array.clear();
    r.build();
    // Every shown row's power, not only the first.
    ASSERT_TRUE(until([&] { return r.tab->powerLabel(c.shown - 1)->text().isEmpty(); }));
    std::vector<QString> choices;
    for (int ch = 0; ch < c.shown; ++ch) choices.push_back(QString::number(ch));
    EXPECT_EQ(items(r.tab->plotList()), choices);
    for (int ch = 0; ch < 24; ++ch) {
      const bool channel = ch < c.shown;
      EXPECT_EQ(shown(r.tab->nameLabel(ch)), channel) << ch;
      EXPECT_EQ(shown(r.tab->powerLabel(ch)), channel) << ch;
      if (channel) {
        EXPECT_EQ(r.tab->powerLabel(ch)->text(), "") << ch;  // a set not polled yet: nothing to show
      }
      const bool voa = channel && c.voa;
      EXPECT_EQ(shown(r.tab->modeButton(ch)), voa) << ch;
      EXPECT_EQ(shown(r.tab->unitLabel(ch)), voa) << ch;
      EXPECT_EQ(shown(r.tab->updateButton(ch)), voa) << ch;
      // One entry of the two, by the mode the channel reports.
      EXPECT_EQ(shown(r.tab->powerTarget(ch)), voa && ch % 2 == 1) << ch;
      EXPECT_EQ(shown(r.tab->absorptionTarget(ch)), voa && ch % 2 == 0) << ch;
      if (voa) {
        EXPECT_EQ(r.tab->modeButton(ch)->text(), ch % 2 ? "Constant Power" : "Constant Absorption") << ch;
      }
    }
    if (!c.voa) {
      EXPECT_TRUE(r.array.reads().empty());
    }
  }
}

TEST_F(AnalogArrayTabTest, TheModeButtonSwitchesTheChannelAndShowsItsOtherTarget) {
  Rig& r = *rig;
  // Targets are held in hundredths: 250 is shown as 2.50.
  r.array.hold(1, lorvex::REG_AaAbsorption, 250);
  // Negative targets are 16-bit two's complement: 65186 - 65536 = -350, shown as -3.50.
  r.array.hold(1, lorvex::REG_AaPowerTarget, 65186);
  r.build();
  ASSERT_TRUE(until([&] { return r.laidOut(); }));
  ASSERT_EQ(r.tab->modeButton(1)->text(), "Constant Absorption");
  EXPECT_EQ(r.tab->absorptionTarget(1)->text(), "2.50");
  EXPECT_EQ(r.tab->unitLabel(1)->text(), "dB");

  r.array.clear();
  r.tab->page()->findChild<QPushButton*>("aa-mode-1")->click();
  // Checked with no wait in between, so both writes must happen inside click(). The selection has
  // to come first, because the mode register belongs to whichever channel is selected.
  EXPECT_EQ(r.array.writes(), (Requests{{lorvex::REG_Channel, 1}, {lorvex::REG_AaVoaMode, 1}}));
  // The widgets, unlike the registers, may follow later, so the new caption is waited for before
  // the rest of the row is checked.
  ASSERT_TRUE(until([&] { return r.tab->modeButton(1)->text() == "Constant Power"; }));
  EXPECT_EQ(r.tab->powerTarget(1)->text(), "-3.50");
  EXPECT_TRUE(shown(r.tab->powerTarget(1)));
  EXPECT_FALSE(shown(r.tab->absorptionTarget(1)));
  EXPECT_EQ(r.tab->unitLabel(1)->text(), "dBm");

  r.tab->modeButton(1)->click();
  EXPECT_EQ(r.array.writes().back(), (std::pair{lorvex::REG_AaVoaMode, 0}));
  ASSERT_TRUE(until([&] { return r.tab->modeButton(1)->text() == "Constant Absorption"; }));
  EXPECT_TRUE(shown(r.tab->absorptionTarget(1)));
  EXPECT_FALSE(shown(r.tab->powerTarget(1)));
  EXPECT_EQ(r.tab->unitLabel(1)->text(), "dB");
}

TEST_F(AnalogArrayTabTest, UpdateWritesTheTargetOfTheReportedModeAndRefusesWhatDoesNotFit) {
  Rig& r = *rig;
  r.array.hold(2, lorvex::REG_AaVoaMode, 1);
  r.build();
  ASSERT_TRUE(until([&] { return r.laidOut(); }));

  // -3.5 becomes -350 hundredths, which as an unsigned 16-bit word is 65536 - 350 = 65186.
  r.tab->powerTarget(2)->setText("-3.5");
  r.tab->updateButton(2)->click();
  EXPECT_EQ(r.array.writes().back(), (std::pair{lorvex::REG_AaPowerTarget, 65186}));
  // The entry is rewritten with two decimals, which tells the finished update from the text typed
  // above.
  ASSERT_TRUE(until([&] { return r.tab->powerTarget(2)->text() == "-3.50"; }));
  EXPECT_EQ(r.tab->unitLabel(2)->text(), "dBm");
  EXPECT_FALSE(red(r.tab->powerTarget(2)));

  // Out of the word's range, and not a number: red, nothing written, the text kept.
  for (const char* text : {"400", "minus three"}) {
    const auto before = r.array.writes();
    r.tab->powerTarget(2)->setText(text);
    r.tab->updateButton(2)->click();
    EXPECT_EQ(r.array.writes().size(), before.size() + 1) << text;  // the channel's selection only
    EXPECT_EQ(r.array.writes().back(), (std::pair{lorvex::REG_Channel, 2})) << text;
    ASSERT_TRUE(until([&] { return red(r.tab->powerTarget(2)); })) << text;
    EXPECT_EQ(r.tab->powerTarget(2)->text(), text);
  }

  // The array reports constant absorption though the button shows power.
  r.array.hold(2, lorvex::REG_AaVoaMode, 0);
  // The mode is read from the array at the click, so the absorption entry is used although it is
  // still hidden and the button still names power.
  r.tab->absorptionTarget(2)->setText("1.15");
  r.tab->updateButton(2)->click();
  // In binary floating point 1.15 * 100 comes out just below 115, so cutting off the fraction
  // would write 114. The conversion has to round.
  EXPECT_EQ(r.array.writes().back(), (std::pair{lorvex::REG_AaAbsorption, 115}));
  ASSERT_TRUE(until([&] { return r.tab->modeButton(2)->text() == "Constant Absorption"; }));
  // The trailing space is part of the text after an update, whereas the mode button leaves "dB"
  // without it; the comparison is exact.
  EXPECT_EQ(r.tab->unitLabel(2)->text(), "dB ");
  EXPECT_TRUE(shown(r.tab->absorptionTarget(2)));
  EXPECT_FALSE(shown(r.tab->powerTarget(2)));
  EXPECT_EQ(r.tab->absorptionTarget(2)->text(), "1.15");
}

TEST_F(AnalogArrayTabTest, ThePlotChannelListCallsTheGraphsConfiguration) {
  Rig& r = *rig;
  // All 24 channels are needed for the list to offer 22 and 23.
  r.ctx.parameters.Add_Parameter(keys::AAChannels, 24);
  std::vector<std::pair<int, std::optional<int>>> calls;
  r.build();
  ASSERT_TRUE(until([&] { return r.laidOut(); }));
  // Without the graph's hook a pick does nothing.
  EXPECT_EQ(lorvex::gui::widgets::pick(r.tab->plotList(), "3"), "");
  r.ctx.hooks.set_graph_config = [&calls](int first, std::optional<int> selected) {
    calls.emplace_back(first, selected);
  };
  for (const char* choice : {"22", "5", "0", "23"})
    ASSERT_EQ(lorvex::gui::widgets::pick(r.tab->plotList(), choice), "") << choice;
  // The first argument follows the pick but stops at 20 with 24 channels, while the second is the
  // pick itself: 5 gives (5, 5) and 22 gives (20, 22).
  const std::vector<std::pair<int, std::optional<int>>> expected = {{20, 22}, {5, 5}, {0, 0}, {20, 23}};
  EXPECT_EQ(calls, expected);
}

TEST_F(AnalogArrayTabTest, TextShrinksUntilTheRowsFitOrReachesSix) {
  // The rows' height depends on the fonts at hand: a tab tall enough shows how much
  // they need at 15, and the next tabs are made a little and far too short for that.
  int needed = 0, tabBar = 0;
  // The cases depend on their order. The lambda of the second captures needed by reference and
  // reads what the first case measured. The rows may use 0.9 of the page, so a need of 901 gives a
  // page of 900 * 10 / 9 = 1000 and a target of 900, one pixel too little for size 15.
  const struct {
    const char* what;
    std::function<int()> pageHeight;
    std::function<bool(int)> size;
  } cases[] = {
      {"tall enough", [] { return 3000; }, [](int size) { return size == 15; }},
      {"a little short", [&] { return (needed - 1) * 10 / 9; }, [](int size) { return size > 6 && size < 15; }},
      {"far too short", [] { return 60; }, [](int size) { return size == 6; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rig = std::make_unique<Rig>();
    Rig& r = *rig;
    r.ctx.parameters.Add_Parameter(keys::AAChannels, 24);
    // The notebook's height includes its tab bar, so the bar measured in the case before is added
    // to give the page the wanted height. In the first case it is still 0, which 3000 leaves ample
    // room for.
    r.book.resize(400, c.pageHeight() + tabBar);
    // Shown before the tab is built, so that the page has a real height and the rows real
    // positions to measure.
    r.book.show();
    r.build();
    ASSERT_TRUE(until([&] { return r.laidOut(); }));
    ASSERT_TRUE(r.tab->targetheight());
    // The cast cuts the fraction off, as the tab's own value must: a page of 655 gives 589.5 and
    // so 589.
    EXPECT_EQ(*r.tab->targetheight(), static_cast<int>(0.9 * r.tab->page()->height()));
    const int size = r.tab->textsize();
    EXPECT_TRUE(c.size(size)) << size;
    // Stopped because the rows fit, unless the size reached the floor.
    if (size > 6) {
      // At size 6 the shrinking ends whether or not the rows fit, so the height is only promised
      // above that.
      EXPECT_LE(r.spread(24), *r.tab->targetheight());
    }
    for (int ch : {0, 23}) {
      for (QWidget* w : {static_cast<QWidget*>(r.tab->powerLabel(ch)), static_cast<QWidget*>(r.tab->updateButton(ch))})
        EXPECT_EQ(w->font().pointSize(), size) << ch;
    }
    // Measured at the end of every case, but only the first case's value, taken at size 15, goes
    // into a later page height.
    needed = r.spread(24);
    tabBar = r.book.height() - r.tab->page()->height();
  }
}

TEST_F(AnalogArrayTabTest, ShutdownEndsTheLoopWithItsLine) {
  Rig& r = *rig;
  r.build();
  ASSERT_TRUE(until([&] { return r.laidOut(); }));
  // Capture starts after the layout pass, so the text holds only what is printed from the shutdown
  // on.
  testing::internal::CaptureStdout();
  const bool ended = lorvex::testing::endLoopsOnShutdown(r.ctx, 30s);
  const std::string out = testing::internal::GetCapturedStdout();
  // Checked only once the capture is closed, so that a failure message is not swallowed by it.
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Terminating thread Analog-Array\n"), std::string::npos) << out;
}
