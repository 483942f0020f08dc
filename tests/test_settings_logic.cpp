// The Settings tab without a window: the fine-tune conversions, what the linked
// entries' handlers do, the texts update_device fills in, and the register writes
// of Update.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScriptedLink.h"
#include "SettingsLaser.h"
#include "link/NumberText.h"
#include "session/SettingsLogic.h"
#include "session/SettingsUpdate.h"
#include "session/StartupParameters.h"
#include "state/Parameters.h"

using namespace lorvex::gui::settings;
using lorvex::numtext::formatFixed;
using lorvex::testing::ScriptedLink;
using lorvex::testing::storeLaserSettings;

namespace {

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

TEST(SettingsUpdate, TextsFromTheStore) {
  lorvex::Parameters p;
  lorvex::session::addStartupParameters(p);
  storeLaserSettings(p);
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

TEST(SettingsUpdate, SilkSweepRowsTakeOneReadPerLabelAndEntry) {
  lorvex::Parameters p;
  p.Add_Parameter("SilkSweepRange", 20);
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  link.set(228, 12);
  link.set(231, 2500);
  link.set(232, 3);
  const SilkSweepTexts s = readSilkSweep(p, link);
  std::vector<int> reads;
  for (const auto& r : link.log) reads.push_back(r.reg);
  EXPECT_EQ(reads, (std::vector<int>{228, 228, 231, 231, 232, 232}));
  EXPECT_TRUE(link.writes().empty());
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

}  // namespace
