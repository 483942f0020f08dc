// The Settings tab's tuning and power rows: the linked entries' handlers and
// colours, the texts update_device fills in, and the register writes of Update.

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "SettingsEntries.h"
#include "SettingsLogic.h"
#include "SettingsUpdate.h"
#include "TempDir.h"
#include "WindowSettings.h"
#include "link/RegisterLink.h"
#include "state/Parameters.h"

using lorvex::gui::AppContext;
using lorvex::gui::SettingsEntries;
using lorvex::gui::WindowSettings;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;
using namespace std::chrono_literals;
using namespace lorvex::gui::settings;
using Row = SettingsEntries::Row;

namespace {

// ---- conversions and handlers without a window ----

TEST(SettingsNumbers, ReadingAndFormatting) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"193.4", 193.4},
               {" -2.5 ", -2.5},
               {"1e3", 1000},
               {".5", 0.5},
               {"+7", 7},
               {"5.", 5},
               {"", std::nullopt},
               {"abc", std::nullopt},
               {"1.2.3", std::nullopt},
               {"inf", std::nullopt},
               {"nan", std::nullopt},
               {"1,5", std::nullopt},
               {"0x10", std::nullopt},
               {"-", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << "'" << c.text << "'";

  EXPECT_EQ(parseWhole("7"), 7);
  EXPECT_EQ(parseWhole(" -3 "), -3);
  EXPECT_EQ(parseWhole("+12"), 12);
  EXPECT_EQ(parseWhole("1.0"), std::nullopt);
  EXPECT_EQ(parseWhole("+-1"), std::nullopt);
  EXPECT_EQ(parseWhole(""), std::nullopt);

  EXPECT_EQ(formatFixed(193.4, 3), "193.400");
  EXPECT_EQ(formatFixed(6, 2), "6.00");
}

TEST(SettingsConversions, FineTuneOffsets) {
  const double c = 299792.458;
  EXPECT_EQ(formatFixed(*FTFnmconv(193.4, 1, c), 3), "-0.008");  // a positive GHz offset gives negative nm
  EXPECT_EQ(formatFixed(*FTFnmconv(193.4, -1, c), 3), "0.008");
  EXPECT_EQ(formatFixed(1000 * *FTFconv(1550.116, 0.008, c), 3), "-0.998");
  EXPECT_FALSE(FTFnmconv(0, 1, c));
  EXPECT_FALSE(FTFnmconv(-0.001, 1, c));
  EXPECT_FALSE(FTFconv(0, 1, c));
  EXPECT_FALSE(FTFconv(5, -5, c));
}

struct HandlerCase {
  const char* what;
  Linked entry;
  HandlerInput in;
  Colour own;
  std::optional<Colour> partner;
  std::optional<std::string> partnerText;
};

TEST(SettingsHandlers, Cases) {
  const HandlerCase cases[] = {
      {"1550.116 nm gives 193.400 THz",
       Linked::Wavelength,
       {"1550.116", "1526.884", "1565.495", ""},
       Colour::Blue,
       Colour::Blue,
       "193.400"},
      {"193.4 THz gives its wavelength",
       Linked::Frequency,
       {"193.4", "191.500", "196.250", ""},
       Colour::Blue,
       Colour::Blue,
       "1550.116"},
      {"1 GHz at 193.400 THz gives -0.008 nm",
       Linked::FTF,
       {"1", "-12.000", "12.000", "193.400"},
       Colour::Blue,
       Colour::Blue,
       "-0.008"},
      {"0.008 nm at 1550.116 nm gives -0.998 GHz",
       Linked::FTFnm,
       {"0.008", "-0.096", "0.096", "1550.116"},
       Colour::Blue,
       Colour::Blue,
       "-0.998"},
      {"0 THz: red below the minimum, no partner value",
       Linked::Frequency,
       {"0", "191.500", "196.250", ""},
       Colour::Red,
       Colour::Red,
       std::nullopt},
      {"above the maximum: both red, partner still written",
       Linked::Frequency,
       {"200", "191.500", "196.250", ""},
       Colour::Red,
       Colour::Red,
       "1498.962"},
      {"text in an entry: red, partner untouched",
       Linked::Frequency,
       {"abc", "191.500", "196.250", ""},
       Colour::Red,
       std::nullopt,
       std::nullopt},
      {"fine tune while the frequency entry holds text",
       Linked::FTF,
       {"1", "-12.000", "12.000", "abc"},
       Colour::Blue,
       Colour::Blue,
       std::nullopt},
      {"fine tune that would divide by zero",
       Linked::FTFnm,
       {"-5", "", "", "5"},
       Colour::Blue,
       Colour::Blue,
       std::nullopt},
      {"limits not filled yet set no limit",
       Linked::Frequency,
       {"193.4", "", "", ""},
       Colour::Blue,
       Colour::Blue,
       "1550.116"},
  };
  for (const auto& c : cases) {
    const HandlerResult r = changeHandler(c.entry, c.in);
    EXPECT_EQ(r.own, c.own) << c.what;
    EXPECT_EQ(r.partner, c.partner) << c.what;
    EXPECT_EQ(r.partnerText, c.partnerText) << c.what;
  }
}

// ---- filling the tab and writing the laser ----

void storeLaser(lorvex::Parameters& p) {
  p.Add_Parameter("FREQTOLAMBDA", 299792.458);
  p.Add_Parameter("OPSL", 600);
  p.Add_Parameter("OPSH", 1350);
  p.Add_Parameter("SetPower", 1000);
  p.Add_Parameter("LFL", 191.5);
  p.Add_Parameter("LFH", 196.25);
  p.Add_Parameter("FCF", 193.4);
  p.Add_Parameter("FTFR", 12000);
  p.Add_Parameter("FTF", -2500);
  p.Add_Parameter("SilkSweepAllowed", false);
  p.Add_Parameter("SilkSweepRange", 0);
}

TEST(SettingsUpdate, TextsFromTheStore) {
  lorvex::Parameters p;
  storeLaser(p);
  const DisplayTexts d = displayFromParameters(p);
  EXPECT_EQ(d.power.min, "6.00");
  EXPECT_EQ(d.power.max, "13.50");
  EXPECT_EQ(d.power.current, "10.00");
  EXPECT_EQ(d.powerEntry, "10.00");
  EXPECT_EQ(d.frequency.min, "191.500");
  EXPECT_EQ(d.frequency.max, "196.250");
  EXPECT_EQ(d.frequencyEntry, "193.400");
  EXPECT_EQ(d.wavelength.min, "1527.605");  // from the highest frequency
  EXPECT_EQ(d.wavelength.max, "1565.496");
  EXPECT_EQ(d.wavelength.current, "1550.116");
  EXPECT_EQ(d.ftf.min, "-12.000");
  EXPECT_EQ(d.ftf.max, "12.000");
  EXPECT_EQ(d.ftfEntry, "-2.500");
  EXPECT_EQ(d.ftfNm.min, "-0.096");
  EXPECT_EQ(d.ftfNm.max, "0.096");
  EXPECT_EQ(d.ftfNm.current, "0.020");
  EXPECT_FALSE(d.silkSweep);

  p.Add_Parameter("SetPower", 65036);  // what Update writes for -5 dBm
  EXPECT_EQ(displayFromParameters(p).powerEntry, "-5.00");
  p.Add_Parameter("SilkSweepAllowed", true);
  EXPECT_FALSE(displayFromParameters(p).silkSweep);  // range 0
  p.Add_Parameter("SilkSweepRange", 20);
  EXPECT_TRUE(displayFromParameters(p).silkSweep);
}

class CountingLink : public lorvex::RegisterLink {
 public:
  std::map<int, long> answers;
  std::vector<int> reads;
  lorvex::Reply ITLA(int reg, int, int) override {
    reads.push_back(reg);
    return lorvex::Reply::number(answers[reg]);
  }
  lorvex::Reply ITLA(const std::string&) override { return lorvex::Reply::none(); }
  int ITLALastError() const override { return 0; }
};

TEST(SettingsUpdate, SilkSweepRowsTakeOneReadPerLabelAndEntry) {
  lorvex::Parameters p;
  p.Add_Parameter("SilkSweepRange", 20);
  CountingLink link;
  link.answers = {{228, 12}, {231, 2500}, {232, 3}};
  const SilkSweepTexts s = readSilkSweep(p, link);
  EXPECT_EQ(link.reads, (std::vector<int>{228, 228, 231, 231, 232, 232}));
  EXPECT_EQ(s.range.min, "0");
  EXPECT_EQ(s.range.max, "20");
  EXPECT_EQ(s.range.current, "12");
  EXPECT_EQ(s.rangeEntry, "12");
  EXPECT_EQ(s.speed.min, "0.000");
  EXPECT_EQ(s.speed.max, "20.000");
  EXPECT_EQ(s.speedEntry, "2.500");
  EXPECT_EQ(s.triggerCurrent, "3");
}

struct PlanCase {
  const char* what;
  EntryTexts texts;
  bool silk;
  std::vector<RegisterWrite> writes;
  bool complete;
};

TEST(SettingsUpdate, WritesOfUpdate) {
  const double fcf = 191.5;
  const PlanCase cases[] = {
      {"frequency 193.4, power 13.5, FTF -2.5",
       {"193.4", "13.5", "-2.5", "", "", ""},
       false,
       {{53, 193}, {54, 4000}, {49, 1350}, {98, 63036}},
       true},
      {"193.4125 writes 193 and 4125",
       {"193.4125", "10", "0", "", "", ""},
       false,
       {{53, 193}, {54, 4125}, {49, 1000}, {98, 0}},
       true},
      {"frequency within 0.0001 THz of FCF: not written",
       {"191.50005", "10", "1.2345", "", "", ""},
       false,
       {{49, 1000}, {98, 1234}},
       true},
      {"a negative power goes out as two's complement",
       {"191.5", "-5", "0", "", "", ""},
       false,
       {{49, 65036}, {98, 0}},
       true},
      {"Silk Sweep: range 12.7, speed 2.5, trigger 1",
       {"191.5", "10", "0", "12.7", "2.5", "1"},
       true,
       {{49, 1000}, {98, 0}, {228, 12}, {231, 2500}, {232, 1}},
       true},
      {"a trigger of 1.0 is not a whole number",
       {"191.5", "10", "0", "12.7", "2.5", "1.0"},
       true,
       {{49, 1000}, {98, 0}, {228, 12}, {231, 2500}},
       false},
      {"without Silk Sweep none of 228, 231, 232",
       {"191.5", "10", "0", "12.7", "2.5", "1.0"},
       false,
       {{49, 1000}, {98, 0}},
       true},
      {"text in the frequency entry ends at once", {"abc", "10", "0", "", "", ""}, false, {}, false},
      {"text in the power entry keeps the frequency written",
       {"193.4", "ten", "0", "", "", ""},
       false,
       {{53, 193}, {54, 4000}},
       false},
      {"a fine tune beyond the register ends there", {"191.5", "10", "40", "", "", ""}, false, {{49, 1000}}, false},
  };
  for (const auto& c : cases) {
    const WritePlan plan = planSetDevice(c.texts, fcf, c.silk);
    EXPECT_EQ(plan.writes, c.writes) << c.what;
    EXPECT_EQ(plan.complete, c.complete) << c.what;
  }
}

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
    ctx.parameters.Add_Parameter("SHUTDOWN", true);
    settings.init(&book, false);
  }
  void TearDown() override { EXPECT_TRUE(endLoops(ctx)); }

  // The limits of a laser, as update_device shows them.
  void fill() {
    storeLaser(ctx.parameters);
    settings.update_device();
    runPosted();
  }
};

TEST_F(WindowSettingsTest, InitBuildsAHiddenRegisteredTab) {
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "Settings");
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("Settings"));
  EXPECT_FALSE(ctx.parameters.Get_Parameter("SHUTDOWN").isTrue());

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
  ctx.parameters.Add_Parameter("SilkSweepAllowed", true);
  ctx.parameters.Add_Parameter("SilkSweepRange", 25);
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
  EXPECT_EQ(ctx.parameters.Get_Parameter("FCF").asNumber(), 0.0);
}

TEST_F(WindowSettingsTest, TheUpdateButtonRunsOnAWorkerThatReadsTheEntriesThroughTheGuiThread) {
  fill();
  settings.updateButton()->click();
  // The worker asks the GUI thread for the entries, writes, and refreshes from the store.
  EXPECT_TRUE(waitFor([&] { return e().currentLabel(Row::Frequency)->text() == "0.000"; }, 5s));
  EXPECT_TRUE(waitFor([&] { return ctx.threads.living().empty(); }, 5s));
}

}  // namespace
