// The Settings tab without a window: the fine-tune conversions, what the linked
// entries' handlers do, the texts update_device fills in, and the register writes
// of Update.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScriptedLink.h"
#include "SettingsLaser.h"
#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "session/SettingsLogic.h"
#include "session/SettingsUpdate.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace lorvex::session::settings;
using lorvex::REG_Fcf1;
using lorvex::REG_Fcf2;
using lorvex::REG_Ftf;
using lorvex::REG_Power;
using lorvex::REG_Ssweepamp;
using lorvex::REG_Ssweepspeed;
using lorvex::REG_Ssweeptrigger;
using lorvex::numtext::formatFixed;
using lorvex::testing::ScriptedLink;
using lorvex::testing::storeLaserSettings;
namespace keys = lorvex::keys;

namespace {

// The offsets are differences of two conversions. At 193.4 THz, 1 GHz more gives c / 193.401 - c /
// 193.4, about -0.008 nm: wavelength falls as frequency rises, so the sign flips. A sum or
// frequency that would divide by zero gives an empty result, not infinity.
TEST(SettingsConversions, FineTuneOffsets) {
  // In these units c divided by THz gives nm and c divided by nm gives THz: 299792.458 / 193.4 is
  // 1550.116.
  const double c = 299792.458;
  EXPECT_EQ(formatFixed(*FTFnmconv(193.4, 1, c), 3), "-0.008");  // a positive GHz offset gives negative nm
  EXPECT_EQ(formatFixed(*FTFnmconv(193.4, -1, c), 3), "0.008");
  // FTFconv answers in THz, so the GHz figure needs the factor 1000.
  EXPECT_EQ(formatFixed(1000 * *FTFconv(1550.116, 0.008, c), 3), "-0.998");
  EXPECT_FALSE(FTFnmconv(0, 1, c));
  // 1 GHz is 0.001 THz, so here the shifted frequency is exactly zero although the base is not.
  EXPECT_FALSE(FTFnmconv(-0.001, 1, c));
  EXPECT_FALSE(FTFconv(0, 1, c));
  // Same for the wavelength side: 5 nm less 5 nm leaves nothing to divide by.
  EXPECT_FALSE(FTFconv(5, -5, c));
}

// One edit of a linked entry. The input holds the edited text, its minimum and maximum as shown in
// the row, and the text of the entry the fine tune is based on, which is left empty for the
// frequency and wavelength.
struct HandlerCase {
  const char* what;
  Linked entry;
  HandlerInput in;
  Colour own;
  // Empty means the handler leaves the partner's colour alone, which differs from setting it to
  // blue.
  std::optional<Colour> partner;
  // Empty means nothing is written to the partner entry, so its old text stays.
  std::optional<std::string> partnerText;
};

// Colour and text of the partner are decided separately. 200 THz is over the maximum, so both turn
// red, yet 299792.458 / 200 = 1498.962 is still written; 0 THz also colours both red but has no
// wavelength to write.
TEST(SettingsHandlers, Cases) {
  // Three rows show where a value is missing. Text in the edited entry leaves the partner wholly
  // untouched, while an unreadable base frequency, or -5 nm on 5 nm, only suppresses the partner's
  // text.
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
    // The handler works on texts alone, with neither window nor store, so each row is independent
    // of the others.
    const HandlerResult r = changeHandler(c.entry, c.in);
    EXPECT_EQ(r.own, c.own) << c.what;
    EXPECT_EQ(r.partner, c.partner) << c.what;
    EXPECT_EQ(r.partnerText, c.partnerText) << c.what;
  }
}

// The entries without a partner follow the convention of the linked ones: red for
// text that is no number or a value outside the limits the row shows.
TEST(SettingsEntryColour, PlainEntries) {
  // Empty limits set no limit, and the limits themselves are allowed values. With whole set, the
  // text must be an integer in form: "1.0" is refused although its value is whole.
  const struct {
    const char* text;
    const char* min;
    const char* max;
    bool whole;
    Colour colour;
  } cases[] = {
      {"10.00", "6.00", "13.50", false, Colour::Blue},
      {" 13.5 ", "6.00", "13.50", false, Colour::Blue},  // on the limit
      {"abc", "6.00", "13.50", false, Colour::Red},
      {"", "6.00", "13.50", false, Colour::Red},
      {"13.51", "6.00", "13.50", false, Colour::Red},
      {"5.99", "6.00", "13.50", false, Colour::Red},
      {"-5", "", "", false, Colour::Blue},  // limits not filled yet
      {"1", "", "", true, Colour::Blue},    // the trigger: whole numbers only
      {"1.0", "", "", true, Colour::Red},
      {"x", "", "", true, Colour::Red},
      {"21", "0.000", "20.000", false, Colour::Red},
  };
  // The quotes in the message make blanks and the empty text visible when a row fails.
  for (const auto& c : cases) EXPECT_EQ(entryColour(c.text, c.min, c.max, c.whole), c.colour) << '"' << c.text << '"';
}

// Every text is derived from the store, with no link involved. The power is kept in hundredths of
// a dBm, frequencies are shown with three decimals, and the nm rows are calculated from the THz
// and GHz ones.
TEST(SettingsUpdate, TextsFromTheStore) {
  lorvex::Parameters p;
  // The startup values go in first so that the laser's settings, stored after them, are the ones
  // that count.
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
  // The limits swap ends in the conversion: 299792.458 / 196.25 = 1527.605 is the shortest
  // wavelength, and the lowest frequency, 191.5 THz, gives the longest, 1565.496.
  EXPECT_EQ(d.wavelength.min, "1527.605");  // from the highest frequency
  EXPECT_EQ(d.wavelength.max, "1565.496");
  EXPECT_EQ(d.wavelength.current, "1550.116");
  EXPECT_EQ(d.ftf.min, "-12.000");
  EXPECT_EQ(d.ftf.max, "12.000");
  EXPECT_EQ(d.ftfEntry, "-2.500");
  EXPECT_EQ(d.ftfNm.min, "-0.096");
  EXPECT_EQ(d.ftfNm.max, "0.096");
  // -2.5 GHz at 193.4 THz is 1550.116 * 0.0025 / 193.3975, about +0.020 nm, with the sign
  // reversed.
  EXPECT_EQ(d.ftfNm.current, "0.020");
  EXPECT_FALSE(d.silkSweep);

  // The stored word is read as signed 16 bits: 65036 - 65536 = -500 hundredths, shown as -5.00.
  p.Add_Parameter(keys::SetPower, 65036);  // what Update writes for -5 dBm
  EXPECT_EQ(displayFromParameters(p).powerEntry, "-5.00");
  // Permission alone does not show the Silk Sweep rows; a range above zero is needed too.
  p.Add_Parameter(keys::SilkSweepAllowed, true);
  EXPECT_FALSE(displayFromParameters(p).silkSweep);  // range 0
  p.Add_Parameter(keys::SilkSweepRange, 20);
  EXPECT_TRUE(displayFromParameters(p).silkSweep);
}

// The label and the entry of a row each ask the laser on their own, so a register is read twice in
// a row. The limits come without a request: the range's maximum is the stored SilkSweepRange.
TEST(SettingsUpdate, SilkSweepRowsTakeOneReadPerLabelAndEntry) {
  lorvex::Parameters p;
  p.Add_Parameter(keys::SilkSweepRange, 20);
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  link.set(REG_Ssweepamp, 12);
  link.set(REG_Ssweepspeed, 2500);
  link.set(REG_Ssweeptrigger, 3);
  const SilkSweepTexts s = readSilkSweep(p, link);
  // The log keeps requests in order, so the comparison fixes both the sequence of the registers
  // and the number of reads.
  std::vector<int> reads;
  for (const auto& r : link.log) reads.push_back(r.reg);
  EXPECT_EQ(reads, (std::vector<int>{REG_Ssweepamp, REG_Ssweepamp, REG_Ssweepspeed, REG_Ssweepspeed, REG_Ssweeptrigger,
                                     REG_Ssweeptrigger}));
  EXPECT_TRUE(link.writes().empty());
  EXPECT_EQ(s.range.min, "0");
  EXPECT_EQ(s.range.max, "20");
  EXPECT_EQ(s.range.current, "12");
  EXPECT_EQ(s.rangeEntry, "12");
  EXPECT_EQ(s.speed.min, "0.000");
  EXPECT_EQ(s.speed.max, "20.000");
  // The speed register counts thousandths, so 2500 is shown as 2.500, while range and trigger are
  // shown as they are read.
  EXPECT_EQ(s.speedEntry, "2.500");
  EXPECT_EQ(s.triggerCurrent, "3");
}

// The texts stand in the order frequency, power, fine tune, sweep range, sweep speed, trigger.
struct PlanCase {
  const char* what;
  EntryTexts texts;
  bool silk;
  // For an incomplete plan these are the writes planned before the entry that ended it; they are
  // kept, not dropped.
  std::vector<RegisterWrite> writes;
  bool complete;
  std::optional<Entry> stoppedAt = std::nullopt;  // the entry that ended an incomplete one
};

// The entries are handled in a fixed order and the first one that can't be converted ends the
// plan. Later entries are then not looked at, and earlier writes stay.
TEST(SettingsUpdate, WritesOfUpdate) {
  // Rows with 191.5 in the frequency entry match this value, so they plan no frequency write and
  // show the other registers alone.
  const double fcf = 191.5;
  // Frequency splits into whole THz and ten-thousandths: 193.4125 becomes 193 and 4125. Power goes
  // out times 100 and fine tune times 1000, negatives as 16-bit two's complement: -2.5 GHz is
  // 65536 - 2500 = 63036. 40 GHz would need 40000, beyond the signed maximum 32767. The sweep
  // range drops its fraction, 12.7 to 12.
  const PlanCase cases[] = {
      {"frequency 193.4, power 13.5, FTF -2.5",
       {"193.4", "13.5", "-2.5", "", "", ""},
       false,
       {{REG_Fcf1, 193}, {REG_Fcf2, 4000}, {REG_Power, 1350}, {REG_Ftf, 63036}},
       true},
      {"193.4125 writes 193 and 4125",
       {"193.4125", "10", "0", "", "", ""},
       false,
       {{REG_Fcf1, 193}, {REG_Fcf2, 4125}, {REG_Power, 1000}, {REG_Ftf, 0}},
       true},
      {"frequency within 0.0001 THz of FCF: not written",
       {"191.50005", "10", "1.2345", "", "", ""},
       false,
       {{REG_Power, 1000}, {REG_Ftf, 1234}},
       true},
      {"a negative power goes out as two's complement",
       {"191.5", "-5", "0", "", "", ""},
       false,
       {{REG_Power, 65036}, {REG_Ftf, 0}},
       true},
      {"Silk Sweep: range 12.7, speed 2.5, trigger 1",
       {"191.5", "10", "0", "12.7", "2.5", "1"},
       true,
       {{REG_Power, 1000}, {REG_Ftf, 0}, {REG_Ssweepamp, 12}, {REG_Ssweepspeed, 2500}, {REG_Ssweeptrigger, 1}},
       true},
      {"a trigger of 1.0 is not a whole number",
       {"191.5", "10", "0", "12.7", "2.5", "1.0"},
       true,
       {{REG_Power, 1000}, {REG_Ftf, 0}, {REG_Ssweepamp, 12}, {REG_Ssweepspeed, 2500}},
       false,
       Entry::Trigger},
      {"without Silk Sweep no Silk Sweep register",
       {"191.5", "10", "0", "12.7", "2.5", "1.0"},
       false,
       {{REG_Power, 1000}, {REG_Ftf, 0}},
       true},
      {"text in the frequency entry ends at once", {"abc", "10", "0", "", "", ""}, false, {}, false, Entry::Frequency},
      {"text in the power entry keeps the frequency written",
       {"193.4", "ten", "0", "", "", ""},
       false,
       {{REG_Fcf1, 193}, {REG_Fcf2, 4000}},
       false,
       Entry::Power},
      {"a fine tune beyond the register ends there",
       {"191.5", "10", "40", "", "", ""},
       false,
       {{REG_Power, 1000}},
       false,
       Entry::FTF},
      {"a trigger beyond a register word",
       {"191.5", "10", "0", "12", "2.5", "70000"},
       true,
       {{REG_Power, 1000}, {REG_Ftf, 0}, {REG_Ssweepamp, 12}, {REG_Ssweepspeed, 2500}},
       false,
       Entry::Trigger},
      {"text in the speed entry",
       {"191.5", "10", "0", "12", "fast", "1"},
       true,
       {{REG_Power, 1000}, {REG_Ftf, 0}, {REG_Ssweepamp, 12}},
       false,
       Entry::Speed},
  };
  for (const auto& c : cases) {
    const WritePlan plan = planSetDevice(c.texts, fcf, c.silk);
    // The vectors are compared element by element, so a change in the order of the writes fails as
    // well.
    EXPECT_EQ(plan.writes, c.writes) << c.what;
    EXPECT_EQ(plan.complete, c.complete) << c.what;
    EXPECT_EQ(plan.stoppedAt, c.stoppedAt) << c.what;
  }
}

}  // namespace
