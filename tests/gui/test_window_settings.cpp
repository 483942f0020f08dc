// The Settings tab's tuning and power rows in the window: the grid init builds, the
// linked entries' handlers and colours as the operator types, update_device filling
// the rows, and Update's worker reading the entries through the GUI thread. What the
// tab computes without a window is tested in the core tests (test_settings_logic.cpp).

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "SettingsEntries.h"
#include "SettingsLaser.h"
#include "TempDir.h"
#include "WindowSettings.h"
#include "session/SettingsLogic.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using lorvex::gui::AppContext;
using lorvex::gui::SettingsEntries;
using lorvex::gui::WindowSettings;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::storeLaserSettings;
using lorvex::testing::waitFor;
using namespace std::chrono_literals;
using namespace lorvex::session::settings;
using Row = SettingsEntries::Row;
namespace keys = lorvex::keys;

namespace {

// ---- the tab ----

class WindowSettingsTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  WindowSettings settings{ctx};

  SettingsEntries& e() { return *settings.entries(); }
  std::string text(Row row) { return e().entryText(row); }
  void type(Row row, const char* t) { e().entry(row)->setText(t); }

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    ctx.parameters.Add_Parameter(keys::SHUTDOWN, true);  // init writes it false
    settings.init(&book, false);
  }
  void TearDown() override { EXPECT_TRUE(endLoops(ctx, 30s)); }

  // The limits of a laser, as update_device shows them.
  void fill() {
    storeLaserSettings(ctx.parameters);
    settings.update_device();
    runPosted();
  }
};

TEST_F(WindowSettingsTest, InitBuildsAHiddenRegisteredTab) {
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "Settings");
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("Settings"));
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::SHUTDOWN).isTrue());

  auto* grid = settings.grid();
  const char* names[] = {"Power (dBm)",
                         "Frequency (THz)",
                         "Wavelength (nm)",
                         "FTF (GHz)",
                         "FTF (nm)",
                         "Silk Sweep Range (GHz)",
                         "Silk Sweep Speed (GHz/sec)",
                         "Silk Sweep Trigger Config"};
  for (int i = 0; i < SettingsEntries::kRows; ++i) {
    auto* name = qobject_cast<QLabel*>(grid->itemAtPosition(3 + i, 0)->widget());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), names[i]);
    EXPECT_EQ(grid->itemAtPosition(3 + i, 1)->widget(), e().entry(static_cast<Row>(i)));
    EXPECT_EQ(e().entry(static_cast<Row>(i))->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(e().colour(static_cast<Row>(i)), Colour::Blue);
  }
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(2, 2)->widget())->text(), "Min Value");
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(2, 3)->widget())->text(), "Max Value");
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(2, 4)->widget())->text(), "Current");
  EXPECT_EQ(e().minLabel(Row::SweepTrigger), nullptr);
  EXPECT_EQ(grid->itemAtPosition(12, 0)->widget(), settings.updateButton());
  EXPECT_EQ(settings.updateButton()->text(), "Update");
  for (int row : {14, 15, 16, 19}) EXPECT_NE(settings.reservedRow(row), nullptr) << row;
  for (int row : {1, 11, 13}) EXPECT_EQ(grid->rowMinimumHeight(row), 20);
  for (int row : {17, 18, 20, 21}) EXPECT_EQ(grid->rowMinimumHeight(row), 40);
}

TEST_F(WindowSettingsTest, UpdateDeviceFillsTheRowsAndLinksThePairs) {
  fill();
  EXPECT_EQ(e().minLabel(Row::Power)->text(), "6.00");
  EXPECT_EQ(text(Row::Power), "10.00");
  EXPECT_EQ(e().currentLabel(Row::Frequency)->text(), "193.400");
  EXPECT_EQ(text(Row::Frequency), "193.400");
  EXPECT_EQ(text(Row::Wavelength), "1550.116");  // filled by the frequency handler
  EXPECT_EQ(e().maxLabel(Row::Wavelength)->text(), "1565.496");
  EXPECT_EQ(text(Row::FTF), "-2.500");
  EXPECT_EQ(text(Row::FTFnm), "0.020");  // filled by the fine-tune handler
  EXPECT_EQ(e().minLabel(Row::FTFnm)->text(), "-0.096");
  for (Row row : {Row::Frequency, Row::Wavelength, Row::FTF, Row::FTFnm}) EXPECT_EQ(e().colour(row), Colour::Blue);
  for (Row row : {Row::SweepRange, Row::SweepSpeed, Row::SweepTrigger}) {
    EXPECT_TRUE(e().entry(row)->isHidden());
    EXPECT_TRUE(e().nameLabel(row)->isHidden());
    EXPECT_TRUE(e().currentLabel(row)->isHidden());
  }

  // A Silk Sweep laser: the rows come back (no link here, so the reads give 0).
  ctx.parameters.Add_Parameter(keys::SilkSweepAllowed, true);
  ctx.parameters.Add_Parameter(keys::SilkSweepRange, 25);
  settings.update_device();
  runPosted();
  EXPECT_FALSE(e().entry(Row::SweepRange)->isHidden());
  EXPECT_EQ(e().maxLabel(Row::SweepRange)->text(), "25");
  EXPECT_EQ(text(Row::SweepSpeed), "0.000");
  EXPECT_EQ(e().currentLabel(Row::SweepTrigger)->text(), "0");
}

TEST_F(WindowSettingsTest, TypedWavelengthSetsTheFrequency) {
  fill();
  type(Row::Wavelength, "1550.116");
  EXPECT_EQ(text(Row::Frequency), "193.400");
  EXPECT_EQ(e().colour(Row::Wavelength), Colour::Blue);
  EXPECT_EQ(e().colour(Row::Frequency), Colour::Blue);
}

TEST_F(WindowSettingsTest, FineTuneEntriesFollowEachOther) {
  fill();
  type(Row::Frequency, "193.400");
  type(Row::FTF, "1");
  EXPECT_EQ(text(Row::FTFnm), "-0.008");

  type(Row::Wavelength, "1550.116");
  type(Row::FTFnm, "0.008");
  EXPECT_EQ(text(Row::FTF), "-0.998");
}

TEST_F(WindowSettingsTest, OutOfRangeTurnsBothRed) {
  fill();
  type(Row::Frequency, "0");  // below the minimum; no wavelength for 0
  EXPECT_EQ(e().colour(Row::Frequency), Colour::Red);
  EXPECT_EQ(e().colour(Row::Wavelength), Colour::Red);
  EXPECT_EQ(text(Row::Wavelength), "1550.116");

  type(Row::Frequency, "193.4");
  EXPECT_EQ(e().colour(Row::Frequency), Colour::Blue);
  EXPECT_EQ(e().colour(Row::Wavelength), Colour::Blue);
  EXPECT_EQ(text(Row::Wavelength), "1550.116");
}

TEST_F(WindowSettingsTest, TextInAnEntryTurnsItRedAndTheHandlersKeepWorking) {
  fill();
  type(Row::Frequency, "abc");
  EXPECT_EQ(e().colour(Row::Frequency), Colour::Red);
  EXPECT_EQ(e().colour(Row::Wavelength), Colour::Blue);
  EXPECT_EQ(text(Row::Wavelength), "1550.116");  // the partner is not touched

  const std::string before = text(Row::FTFnm);
  type(Row::FTF, "1");
  EXPECT_EQ(text(Row::FTFnm), before);  // no frequency to convert at

  type(Row::Wavelength, "1550.12");
  EXPECT_EQ(text(Row::Frequency), "193.400");
  EXPECT_EQ(e().colour(Row::Frequency), Colour::Blue);
  type(Row::FTF, "1.0");
  EXPECT_EQ(text(Row::FTFnm), "-0.008");
  type(Row::FTFnm, "0.008");
  EXPECT_EQ(text(Row::FTF), "-0.998");
}

// The entries without a partner: red as typed when no number or outside the shown
// limits, and red after an Update that they ended.
TEST_F(WindowSettingsTest, PlainEntriesTurnRedForTextAndValuesOutsideTheLimits) {
  fill();
  const struct {
    Row row;
    const char* text;
    Colour colour;
  } typed[] = {
      {Row::Power, "abc", Colour::Red},        {Row::Power, "12", Colour::Blue},
      {Row::Power, "20", Colour::Red},         {Row::Power, "6.00", Colour::Blue},
      {Row::SweepTrigger, "1.0", Colour::Red}, {Row::SweepTrigger, "3", Colour::Blue},
  };
  for (const auto& t : typed) {
    type(t.row, t.text);
    EXPECT_EQ(e().colour(t.row), t.colour) << t.text;
  }

  // A whole trigger beyond a register word looks fine until Update cannot write it.
  ctx.parameters.Add_Parameter(keys::SilkSweepAllowed, true);
  ctx.parameters.Add_Parameter(keys::SilkSweepRange, 25);
  settings.update_device();
  runPosted();
  type(Row::SweepTrigger, "70000");
  ASSERT_EQ(e().colour(Row::SweepTrigger), Colour::Blue);
  settings.set_device();
  runPosted();
  EXPECT_EQ(e().colour(Row::SweepTrigger), Colour::Red);
  EXPECT_EQ(text(Row::Frequency), "193.400");  // no refresh
}

TEST_F(WindowSettingsTest, UpdateWithoutALinkRefreshesFromWhatTheLaserReports) {
  fill();
  type(Row::Power, "ten");  // Update ends at the power entry: no refresh
  settings.set_device();
  runPosted();
  EXPECT_EQ(text(Row::Frequency), "193.400");

  type(Row::Power, "10");
  settings.set_device();  // without a link every read gives 0
  runPosted();
  EXPECT_EQ(e().currentLabel(Row::Frequency)->text(), "0.000");
  EXPECT_EQ(ctx.parameters.Get_Parameter(keys::FCF).asNumber(), 0.0);
}

TEST_F(WindowSettingsTest, TheUpdateButtonRunsOnAWorkerThatReadsTheEntriesThroughTheGuiThread) {
  fill();
  settings.updateButton()->click();
  // The worker asks the GUI thread for the entries, writes, and refreshes from the store.
  EXPECT_TRUE(waitFor([&] { return e().currentLabel(Row::Frequency)->text() == "0.000"; }, 30s));
  // The status monitor runs as long as the tab; the Update worker ends.
  EXPECT_TRUE(waitFor([&] { return ctx.threads.living() == std::vector<std::string>{"Settings-pending"}; }, 30s));
}

// An Update worker waits for the GUI thread to read the entries. When the tab goes away
// first (the GUI thread is busy destroying it and never reads them), the tab's stop ends
// that wait: the tab is destroyed without a hang, and nothing is written.
TEST(WindowSettingsGoingAway, EndsAnUpdateThatWaitsForTheEntries) {
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  lorvex::session::addStartupParameters(ctx.parameters);
  QTabWidget book;
  auto settings = std::make_unique<WindowSettings>(ctx);
  settings->init(&book, false);
  storeLaserSettings(ctx.parameters);

  settings->updateButton()->click();
  settings.reset();
  // The registry lists a thread until just after its last step: wait for that.
  EXPECT_TRUE(waitFor([&] { return ctx.threads.living().empty(); }, 30s));
  runPosted();  // the read it asked for is dropped with the tab
  EXPECT_EQ(ctx.parameters.Get_Parameter(keys::FCF).asNumber(), 193.4);  // no refresh ran
}

}  // namespace
