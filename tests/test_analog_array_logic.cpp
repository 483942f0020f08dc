// The analog array tab without a window: the power labels, the plot channel's graph
// configuration, the target encodings, the layout pass with its VOA read-back and
// the mode and "Update" buttons, against a scripted array.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedLink.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/AnalogArrayLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace {

using lorvex::Parameters;
using lorvex::REG_AaAbsorption;
using lorvex::REG_AaPower;
using lorvex::REG_AaPowerTarget;
using lorvex::REG_AaVoaMode;
using lorvex::REG_Channel;
using lorvex::Reply;
using lorvex::session::AaMode;
using lorvex::session::AaTarget;
using lorvex::session::AnalogArrayLogic;
using lorvex::testing::ScriptedLink;
namespace keys = lorvex::keys;
namespace session = lorvex::session;

using Requests = std::vector<std::pair<int, int>>;  // (register, data)

// A slot as the reports leave it.
struct Slot {
  // Unset until a report carries a power for this slot. A test can therefore tell a label that was
  // never touched from one that shows zero.
  std::optional<std::string> power;
  std::optional<std::string> buttonText;  // none until a mode is shown
  std::optional<AaMode> entryShown;
  std::string unit;
  // Entry texts by mode. Each mode has its own entry, so a report for constant power leaves the
  // absorption text as it was.
  std::map<AaMode, std::string> targets;
  // Whether the last target entered for a mode was accepted. A mode has no key here until a report
  // judges its entry, which is why the tests read it with at().
  std::map<AaMode, bool> valid;
};

// The reports the logic hands over, in order, and the tab as they leave it.
class FakeView {
 public:
  std::vector<session::AnalogArrayReport> reports;
  // Holds "slots", "fit", "hideVoa" and "choices". Changes to single rows are not noted here, so
  // an empty list does not mean that no report came.
  std::vector<std::string> calls;  // what was reported, in order, by kind
  std::optional<int> slotsShown, fittedFor;
  bool voaHidden = false;
  std::optional<std::vector<std::string>> choices;
  std::map<int, Slot> slots;

  // The callback captures this view by pointer, so the view has to outlive the logic that holds it
  // and must not be moved meanwhile. The tests declare the view before the logic for that reason.
  AnalogArrayLogic::Sink sink() {
    return [this](session::AnalogArrayReport r) {
      // Applied before the move, because the report's texts and rows cannot be relied on once it
      // has been moved from.
      apply(r);
      reports.push_back(std::move(r));
    };
  }

 private:
  // Plays one report into the fields above. Within a report the order of these checks decides the
  // order in `calls`; the logic's own order shows only between reports. "slots" before "fit" in
  // the layout test comes from two reports, while "fit" before "choices" is simply the order here.
  void apply(const session::AnalogArrayReport& r) {
    if (r.slotsShown) {
      calls.push_back("slots");
      slotsShown = r.slotsShown;
    }
    if (r.fitRows) {
      calls.push_back("fit");
      fittedFor = r.fitRows;
    }
    if (r.hideVoaControls) {
      calls.push_back("hideVoa");
      voaHidden = true;
    }
    if (r.plotChoices) {
      calls.push_back("choices");
      choices = r.plotChoices;
    }
    for (int ch = 0; ch < session::kAaSlots; ++ch) {
      const session::AaSlotReport& change = r.rows[static_cast<std::size_t>(ch)];
      // A row equal to a default one carries no change. Skipping it before slots[ch] is touched
      // keeps the map free of empty entries, so its size is the number of slots that were really
      // reported, which several tests count.
      if (change == session::AaSlotReport{}) continue;
      Slot& s = slots[ch];
      // Unit, validity and target are taken over only together with a mode, since the mode says
      // which of the two entries they belong to.
      if (change.mode) {
        s.buttonText = session::aaModeText(*change.mode);
        s.entryShown = change.mode;
        s.unit = change.unit;
        if (change.targetValid) s.valid[*change.mode] = *change.targetValid;
        if (change.target) s.targets[*change.mode] = *change.target;
      }
      // Independent of the mode: a plain label refresh carries a power and nothing else for the
      // row.
      if (change.power) s.power = change.power;
    }
  }
};

// Members are built from top to bottom and the later ones are given the earlier ones, so their
// order must stay. The logic comes last and is destroyed first, while the link, parameters,
// measurements and view it works with still exist.
class AnalogArrayLogicTest : public ::testing::Test {
 protected:
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  Parameters p;
  lorvex::testing::TempDir dir;
  lorvex::Measurementlog series{p, dir.path(), [](const std::string&) {}};
  lorvex::Measurements measurements{link, p, series};
  FakeView view;
  // The last argument is asked while the layout pass waits to fit the rows. True lets the wait
  // finish; false stands for a loop that is ending, and the fit is then left out.
  AnalogArrayLogic logic{link, p, measurements, view.sink(), [] { return true; }};

  // Runs after the logic has been constructed, so these values count only because the logic looks
  // them up during a pass or a button call. A test may add the same key again before its first
  // pass to get another array.
  void SetUp() override {
    p.Add_Parameter(keys::AAChannels, 8);
    p.Add_Parameter(keys::AAVOA, true);
  }
  // Reads and writes together as (register, data) pairs, in the order sent. The reads expected in
  // these tests carry data 0.
  Requests requests() const { return link.requested(); }
  Requests writes() const {
    Requests w;
    for (const auto& r : link.writes()) w.emplace_back(r.reg, r.data);
    return w;
  }
  // An array whose VOA registers hold what is written, per selected channel.
  void arrayHoldsWrites() {
    // A write to the channel register moves the selection; any other write is stored under the
    // channel selected at that moment. A target sent before its channel was selected would thus
    // land on the wrong channel and show up in the read-back.
    link.onWrite = [this](int reg, int data) {
      if (reg == REG_Channel) selected_ = data;
      else held_[{selected_, reg}] = data;
      return ScriptedLink::Answer{Reply::number(data)};
    };
    link.onRead = [this](int reg, int) {
      // Looked up with find, so that a read never creates an entry. A register nobody has written
      // or preset answers 0, which as a VOA mode means constant absorption.
      const auto it = held_.find({selected_, reg});
      return ScriptedLink::Answer{Reply::number(it == held_.end() ? 0 : it->second)};
    };
  }
  // Presets a register behind the link's back: nothing is logged and the selected channel stays,
  // so the request lists contain just what the logic sent.
  void hold(int ch, int reg, int value) { held_[{ch, reg}] = value; }
  // Runs the measurement set's cycle once, so latest() has a value per channel.
  void pollOnce() {
    measurements.create_AA_measurement();
    // One call takes one reading, so as many calls as the set has rows go round it once.
    for (std::size_t i = 0; i < measurements.size(); ++i) measurements.next_measurement();
  }

 private:
  // No channel is selected at first. What is written before a selection goes under -1, where no
  // test presets or expects anything.
  int selected_ = -1;
  std::map<std::pair<int, int>, int> held_;
};

// ---- Power labels and plot channel -----------------------------------------------

TEST(AnalogArrayPowerText, SignInTheFirstColumnNumberRightAligned) {
  // The sign, a number field seven wide and " dBm" make twelve characters: 123.456 rounds to
  // "123.46", gets one blank in front and becomes "+ 123.46 dBm". The sign is that of the value,
  // not of the rounded text, as -0.004 shows.
  const struct {
    double dBm;
    const char* text;
  } cases[] = {
      {-3.5, "-   3.50 dBm"},    {12.25, "+  12.25 dBm"},   {0, "+   0.00 dBm"},
      {-50, "-  50.00 dBm"},     {-0.004, "-   0.00 dBm"},  // below 0 though it shows as zero
      {123.456, "+ 123.46 dBm"}, {-1234.5, "-1234.50 dBm"}, {12345.5, "+12345.50 dBm"},  // too wide for twelve: the
                                                                                         // sign goes in front, no digit
                                                                                         // lost
  };
  for (const auto& c : cases) EXPECT_EQ(session::aaPowerText(c.dBm), c.text) << c.dBm;
}

TEST(AnalogArrayPlotChannel, PickedChannelsCallSetConfigWithAWindowOfFourInsideTheArray) {
  // The expected pair is the first channel of the window and the picked channel. The window starts
  // at the pick unless it would run past the end: of 24 channels the last start is 20, so pick 22
  // gives {20, 22} and pick 5 gives {5, 5}. With fewer than four channels the start is held at 0.
  const struct {
    int selected, channels;
    session::AaGraphConfig config;
  } cases[] = {
      {22, 24, {20, 22}}, {5, 24, {5, 5}}, {20, 24, {20, 20}}, {23, 24, {20, 23}}, {0, 24, {0, 0}},
      {7, 8, {4, 7}},     {0, 4, {0, 0}},  {3, 4, {0, 3}},     {1, 2, {0, 1}},  // fewer than four: from 0
      {0, 1, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(session::aaPlotConfig(c.selected, c.channels), c.config) << c.selected << " of " << c.channels;
  EXPECT_EQ(session::aaPlotChoices(3), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_TRUE(session::aaPlotChoices(0).empty());
}

TEST(AnalogArrayChannels, AAChannelsIsKeptToTheTabsSlots) {
  // Counts above 24 are cut to 24 and negative ones to 0. A missing value or a text counts as no
  // channels, while the floating-point 8.0 is accepted as 8.
  const struct {
    lorvex::Value value;
    int channels;
  } cases[] = {
      {8, 8}, {24, 24}, {30, 24}, {2, 2}, {0, 0}, {-3, 0}, {lorvex::Value(), 0}, {"eight", 0}, {8.0, 8},
  };
  for (const auto& c : cases) {
    Parameters p;
    p.Add_Parameter(keys::AAChannels, c.value);
    EXPECT_EQ(session::aaChannels(p), c.channels) << c.value.toString();
  }
}

// ---- Target encodings --------------------------------------------------------------

TEST(AnalogArrayTargets, EnteredTargetsBecomeRegisterWordsOnTheirDecimalDigits) {
  // A power is sent in hundredths as a signed 16-bit word: -3.5 gives -350 + 65536 = 65186. An
  // absorption is unsigned and reaches 655.35. The limits apply to the number as entered, before
  // it is cut to hundredths: 327.671 would be cut to the allowed 32767 but is refused.
  const struct {
    const char* text;
    bool power;
    AaTarget status;
    int word;
  } cases[] = {
      {"-3.5", true, AaTarget::Ok, 65186},
      {"12.25", true, AaTarget::Ok, 1225},
      {" 12.25 ", true, AaTarget::Ok, 1225},
      {"0", true, AaTarget::Ok, 0},
      {"-0", true, AaTarget::Ok, 0},
      {"-3.505", true, AaTarget::Ok, 65185},  // int(100 t + 65536) rounds down: -350.5 -> -351
      {"3.509", true, AaTarget::Ok, 350},
      {"-0.01", true, AaTarget::Ok, 65535},
      {"327.67", true, AaTarget::Ok, 32767},
      {"-327.68", true, AaTarget::Ok, 32768},
      {"327.671", true, AaTarget::OutOfRange, 0},
      {"-327.681", true, AaTarget::OutOfRange, 0},
      {"1e9", true, AaTarget::OutOfRange, 0},
      {"1e300", true, AaTarget::OutOfRange, 0},
      {"0e3275", true, AaTarget::Ok, 0},   // zero, whatever its exponent
      {"5e-301", false, AaTarget::Ok, 0},  // a tiny value is below the first hundredth
      {"-3.5dBm", true, AaTarget::NotANumber, 0},
      {"", true, AaTarget::NotANumber, 0},
      {"1.15", false, AaTarget::Ok, 115},  // 100 x 1.15 is below 115 in binary
      {"12.25", false, AaTarget::Ok, 1225},
      {"0.019", false, AaTarget::Ok, 1},
      {"655.35", false, AaTarget::Ok, 65535},
      {"655.351", false, AaTarget::OutOfRange, 0},
      {"-0.01", false, AaTarget::OutOfRange, 0},
      {"-0", false, AaTarget::Ok, 0},
      {"abc", false, AaTarget::NotANumber, 0},
  };
  for (const auto& c : cases) {
    const auto w = c.power ? session::aaPowerTargetWord(c.text) : session::aaAbsorptionWord(c.text);
    EXPECT_EQ(w.status, c.status) << c.text << (c.power ? " dBm" : " dB");
    // A refused text has no word worth comparing; the 0 in those rows is a filler.
    if (c.status == AaTarget::Ok) {
      EXPECT_EQ(w.word, c.word) << c.text << (c.power ? " dBm" : " dB");
    }
  }
}

// Words from 32768 up are negative powers: 65186 - 65536 = -350, shown as "-3.50". The same bits
// read differently as an absorption, where 65535 is 655.35 and not -0.01.
TEST(AnalogArrayTargets, ReadBackWordsShowAsSignedOrUnsignedHundredths) {
  EXPECT_EQ(session::aaPowerTargetText(65186), "-3.50");
  EXPECT_EQ(session::aaPowerTargetText(1225), "12.25");
  EXPECT_EQ(session::aaPowerTargetText(32767), "327.67");
  EXPECT_EQ(session::aaPowerTargetText(32768), "-327.68");
  EXPECT_EQ(session::aaAbsorptionText(65535), "655.35");
  EXPECT_EQ(session::aaAbsorptionText(115), "1.15");
}

// ---- The loop's passes -------------------------------------------------------------

TEST_F(AnalogArrayLogicTest, TheLayoutPassReadsEachChannelsVoaFromTheLastDown) {
  arrayHoldsWrites();
  for (int ch = 0; ch < 8; ++ch) hold(ch, REG_AaVoaMode, ch % 2);  // odd channels hold a power
  hold(7, REG_AaPowerTarget, 65186);
  hold(6, REG_AaAbsorption, 1225);
  // A pass with false must leave the one-time layout undone and send nothing; otherwise the next
  // pass would have nothing left to lay out.
  EXPECT_FALSE(logic.pass(false));
  EXPECT_TRUE(link.log.empty());
  EXPECT_TRUE(view.calls.empty());

  ASSERT_TRUE(logic.pass(true));
  EXPECT_EQ(view.calls, (std::vector<std::string>{"slots", "fit", "choices"}));
  EXPECT_EQ(view.slotsShown, 8);
  EXPECT_EQ(view.fittedFor, 8);
  EXPECT_EQ(view.choices, session::aaPlotChoices(8));

  Requests expected;
  // The VOA registers belong to the selected channel, so each channel is selected first, then its
  // mode is read, and the mode decides which of the two targets is read. The other target is not
  // requested.
  for (int ch = 7; ch >= 0; --ch) {
    expected.emplace_back(REG_Channel, ch);
    expected.emplace_back(REG_AaVoaMode, 0);
    expected.emplace_back(ch % 2 ? REG_AaPowerTarget : REG_AaAbsorption, 0);
  }
  // The power labels come from the measurement set, not from the array.
  EXPECT_EQ(requests(), expected);

  const Slot& power = view.slots[7];
  EXPECT_EQ(power.buttonText, "Constant Power");
  EXPECT_EQ(power.entryShown, AaMode::Power);
  EXPECT_EQ(power.unit, "dBm");
  EXPECT_EQ(power.targets.at(AaMode::Power), "-3.50");
  const Slot& absorption = view.slots[6];
  EXPECT_EQ(absorption.buttonText, "Constant Absorption");
  EXPECT_EQ(absorption.entryShown, AaMode::Absorption);
  EXPECT_EQ(absorption.unit, "dB");
  EXPECT_EQ(absorption.targets.at(AaMode::Absorption), "12.25");
  // No measurement set yet: no channel has a reading, so no power label changes.
  for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(view.slots[ch].power, std::nullopt) << ch;

  // Later passes refresh the labels only.
  link.log.clear();
  view.calls.clear();
  EXPECT_TRUE(logic.pass(true));
  // The first pass has cleared the flag, so the slots, the fit, the plot choices and the read-back
  // are not repeated.
  EXPECT_FALSE(logic.initialsetup());
  EXPECT_TRUE(link.log.empty());
  EXPECT_TRUE(view.calls.empty());
}

// Each pass and each button hands the tab one report, applied whole there; the layout
// pass hands two: the slots shown, so that they are laid out while it waits to fit them,
// then the rest. One that changes nothing on the tab hands none.
TEST_F(AnalogArrayLogicTest, EachPassAndButtonHandsOverOneReportTheLayoutPassTwo) {
  arrayHoldsWrites();
  // Gives the measurement set a value per channel. A later pass refreshes just the power labels,
  // so its one expected report depends on there being readings.
  pollOnce();
  const struct {
    const char* what;
    std::function<void()> run;
    std::size_t reports;
  } cases[] = {
      {"the layout pass", [&] { logic.pass(true); }, 2},
      {"a later pass", [&] { logic.pass(true); }, 1},
      {"a disabled tab's pass", [&] { logic.pass(false); }, 0},
      {"the mode button", [&] { logic.change_mode(3, session::kAaConstantAbsorption); }, 1},
      {"Update", [&] { logic.update_value(3, "-3.5", ""); }, 1},
      {"Update refused", [&] { logic.update_value(3, "abc", ""); }, 1},
      {"a slot without a channel", [&] { logic.update_value(8, "1", "1"); }, 0},
  };
  // The cases share one logic and run in order: the layout pass has to come first, or the two
  // reports would be counted against another case. Counting the difference keeps the earlier
  // reports for the checks below.
  for (const auto& c : cases) {
    const std::size_t before = view.reports.size();
    c.run();
    EXPECT_EQ(view.reports.size() - before, c.reports) << c.what;
  }
  ASSERT_GE(view.reports.size(), 2u);
  session::AnalogArrayReport slotsOnly;
  slotsOnly.slotsShown = 8;
  // Compared as a whole, so the first report may carry nothing besides the slot count.
  EXPECT_EQ(view.reports[0], slotsOnly);
  EXPECT_EQ(view.reports[1].fitRows, 8);
  EXPECT_TRUE(view.reports[1].plotChoices);
  EXPECT_TRUE(view.reports[1].rows[0].power && view.reports[1].rows[0].mode);

  // A loop that ends while the rows settle fits nothing, and the pass goes on.
  FakeView ending;
  // A second logic has its own layout still to do, although it shares the link, parameters and
  // measurements with the fixture's.
  AnalogArrayLogic tab{link, p, measurements, ending.sink(), [] { return false; }};
  ASSERT_TRUE(tab.pass(true));
  EXPECT_EQ(ending.calls, (std::vector<std::string>{"slots", "choices"}));
}

TEST_F(AnalogArrayLogicTest, AnArrayWithoutVoaShowsOnlyNamesAndPowersAndReadsNoVoaRegister) {
  p.Add_Parameter(keys::AAVOA, false);
  logic.pass(true);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"slots", "fit", "hideVoa", "choices"}));
  // Not even a channel selection is sent, since selecting serves only the VOA read-back here.
  EXPECT_TRUE(link.log.empty());
  for (const auto& [ch, slot] : view.slots) EXPECT_FALSE(slot.buttonText) << ch;
}

TEST_F(AnalogArrayLogicTest, PowerLabelsShowTheMeasurementSetsLatestValues) {
  p.Add_Parameter(keys::AAChannels, 4);
  // Scripted by register and data, because a power is read with the channel number as data and
  // needs no selection beforehand. 65186 stands for -350 hundredths.
  link.setFor(REG_AaPower, 0, Reply::number(65186));  // -3.50 dBm
  link.setFor(REG_AaPower, 1, Reply::number(1225));
  link.setFor(REG_AaPower, 2, Reply::number(0));
  // 58036 - 65536 = -7500, which is -75.00 dBm; the label then shows the measurement set's limited
  // value.
  link.setFor(REG_AaPower, 3, Reply::number(58036));  // -75.00: the set's floor is -50
  pollOnce();
  logic.refreshPowers();
  const char* texts[] = {"-   3.50 dBm", "+  12.25 dBm", "+   0.00 dBm", "-  50.00 dBm"};
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(view.slots[ch].power, texts[ch]) << ch;
  EXPECT_EQ(view.slots.size(), 4u);
}

TEST_F(AnalogArrayLogicTest, ChannelCountsOutsideTheSlotsAreHandled) {
  const struct {
    lorvex::Value channels;
    int shown;
    session::AaGraphConfig lastPick;
  } cases[] = {
      {30, 24, {20, 23}},
      {2, 2, {0, 1}},
      {lorvex::Value(), 0, {0, 0}},
  };
  for (const auto& c : cases) {
    ScriptedLink array{ScriptedLink::Unknown::ReadsZero};
    FakeView shown;
    AnalogArrayLogic tab{array, p, measurements, shown.sink(), [] { return true; }};
    // Set after the logic is constructed and before its first pass, which is when the count is
    // looked up. Each round replaces the value of the one before.
    p.Add_Parameter(keys::AAChannels, c.channels);
    ASSERT_TRUE(tab.pass(true));
    EXPECT_EQ(shown.slotsShown, c.shown);
    // Even an array with no channels reports its choices, as an empty list. The check must stop
    // the test here because the next line dereferences the optional.
    ASSERT_TRUE(shown.choices);
    EXPECT_EQ(shown.choices->size(), static_cast<std::size_t>(c.shown));
    // One read-back per channel shown, from the last down; no channel beyond the slots.
    Requests selections;
    // The layout pass writes nothing but channel selections, so the writes alone show which
    // channels were visited. With no channels both lists stay empty.
    for (const auto& r : array.writes()) selections.emplace_back(r.reg, r.data);
    Requests expected;
    for (int ch = c.shown - 1; ch >= 0; --ch) expected.emplace_back(REG_Channel, ch);
    EXPECT_EQ(selections, expected);
    EXPECT_EQ(shown.slots.size(), static_cast<std::size_t>(c.shown));
    if (c.shown > 0) {
      // With 30 configured the tab keeps 24, the last pick is 23 and the window starts at 20.
      // Without channels there is no last pick to ask for.
      EXPECT_EQ(tab.plotConfig(c.shown - 1), c.lastPick);
    }
    // A button of a slot that is not a channel does nothing.
    array.log.clear();
    // The first slot number past the channels. For the 24-channel case it also lies past the tab's
    // own slots.
    tab.change_mode(c.shown, session::kAaConstantAbsorption);
    tab.update_value(c.shown, "1", "1");
    EXPECT_TRUE(array.log.empty());
  }
}

// ---- The buttons -------------------------------------------------------------------

TEST_F(AnalogArrayLogicTest, TheModeButtonSwitchesByItsTextAndReadsTheNewTarget) {
  // The two presets differ, so the text shown afterwards tells which target register was read:
  // 65186 gives "-3.50" and 250 gives "2.50".
  arrayHoldsWrites();
  hold(5, REG_AaPowerTarget, 65186);
  hold(5, REG_AaAbsorption, 250);
  // The button's text decides the direction, and its case matters: "Constant Absorption" switches
  // to power, but the initial "Constant absorption" does not match it and selects absorption. A
  // button not yet filled in from the array therefore leads to mode 0 first.
  const struct {
    const char* shows;
    int modeWritten;
    int targetRead;
    AaMode now;
    const char* unit;
    const char* target;
  } cases[] = {
      {"Constant Absorption", 1, REG_AaPowerTarget, AaMode::Power, "dBm", "-3.50"},
      {"Constant Power", 0, REG_AaAbsorption, AaMode::Absorption, "dB", "2.50"},
      {"Constant absorption", 0, REG_AaAbsorption, AaMode::Absorption, "dB", "2.50"},  // the initial text
  };
  for (const auto& c : cases) {
    link.log.clear();
    // Emptied for each case, so that an earlier case's unit or target cannot satisfy the checks.
    view.slots.clear();
    logic.change_mode(5, c.shows);
    EXPECT_EQ(requests(), (Requests{{REG_Channel, 5}, {REG_AaVoaMode, c.modeWritten}, {c.targetRead, 0}})) << c.shows;
    const Slot& s = view.slots[5];
    EXPECT_EQ(s.buttonText, session::aaModeText(c.now)) << c.shows;
    EXPECT_EQ(s.entryShown, c.now) << c.shows;
    EXPECT_EQ(s.unit, c.unit) << c.shows;
    EXPECT_EQ(s.targets.at(c.now), c.target) << c.shows;
  }
}

TEST_F(AnalogArrayLogicTest, UpdateWritesTheEntryOfTheModeTheArrayReports) {
  arrayHoldsWrites();
  // Both entries are passed in each case, and the mode read from the array picks one: with mode 0
  // the "-3.5" is ignored and "1.15" goes out as 115.
  const struct {
    int mode;  // what register 113 holds
    const char* power;
    const char* absorption;
    int reg, word;
    const char* unit;
    const char* shown;
  } cases[] = {
      {1, "-3.5", "9", REG_AaPowerTarget, 65186, "dBm", "-3.50"},
      {1, "12.25", "9", REG_AaPowerTarget, 1225, "dBm", "12.25"},
      {7, "0", "9", REG_AaPowerTarget, 0, "dBm", "0.00"},  // any nonzero mode is constant power
      {0, "-3.5", "1.15", REG_AaAbsorption, 115, "dB ", "1.15"},
  };
  for (const auto& c : cases) {
    hold(3, REG_AaVoaMode, c.mode);
    link.log.clear();
    view.slots.clear();
    logic.update_value(3, c.power, c.absorption);
    const auto mode = c.reg == REG_AaPowerTarget ? AaMode::Power : AaMode::Absorption;
    // Select, read the mode, write the target, read it back. The mode has to be read before the
    // write because it chooses the register.
    EXPECT_EQ(requests(), (Requests{{REG_Channel, 3}, {REG_AaVoaMode, 0}, {c.reg, c.word}, {c.reg, 0}})) << c.power;
    const Slot& s = view.slots[3];
    EXPECT_EQ(s.buttonText, session::aaModeText(mode));
    EXPECT_EQ(s.entryShown, mode);
    // Compared exactly: after "Update" the absorption unit is "dB " with a trailing blank, whereas
    // the mode button and the layout pass give "dB".
    EXPECT_EQ(s.unit, c.unit);
    EXPECT_EQ(s.valid.at(mode), true);
    // The entry shows the word read back, not what was typed, so "0" turns into "0.00".
    EXPECT_EQ(s.targets.at(mode), c.shown);
  }
}

TEST_F(AnalogArrayLogicTest, RefusedTargetsWriteNothingAndKeepTheirText) {
  arrayHoldsWrites();
  // The entry of the other mode is a good number each time, so the refusal comes from the active
  // one. 327.68 and 655.36 lie one hundredth above their limits.
  const struct {
    int mode;
    const char* power;
    const char* absorption;
  } cases[] = {
      {1, "abc", "1"},   {1, "", "1"},       {1, "327.68", "1"}, {1, "-400", "1"},
      {0, "1", "1.2.3"}, {0, "1", "655.36"}, {0, "1", "-0.5"},
  };
  for (const auto& c : cases) {
    hold(2, REG_AaVoaMode, c.mode);
    link.log.clear();
    view.slots.clear();
    logic.update_value(2, c.power, c.absorption);
    // The selection and the mode are read; nothing is written or read back into the entry.
    EXPECT_EQ(requests(), (Requests{{REG_Channel, 2}, {REG_AaVoaMode, 0}})) << c.power << " / " << c.absorption;
    const auto mode = c.mode ? AaMode::Power : AaMode::Absorption;
    const Slot& s = view.slots[2];
    EXPECT_EQ(s.valid.at(mode), false) << c.power << " / " << c.absorption;
    // No target in the report means the tab leaves the entry alone, and the user can correct the
    // refused text.
    EXPECT_TRUE(s.targets.empty());
    EXPECT_EQ(s.entryShown, mode);
  }
  // A good target afterwards is taken again.
  hold(2, REG_AaVoaMode, 0);
  // The "x" stands in the power entry and does no harm in absorption mode; "3" becomes 300
  // hundredths.
  logic.update_value(2, "x", "3");
  EXPECT_EQ(view.slots[2].valid.at(AaMode::Absorption), true);
  // The read-back that follows is a read and not among the writes, so the target is the last of
  // them.
  EXPECT_EQ(writes().back(), (std::pair{REG_AaAbsorption, 300}));
}

TEST_F(AnalogArrayLogicTest, AModeTheArrayDoesNotGiveLeavesTheSlot) {
  // Reads get no answer while writes still go through, so selections succeed and modes stay
  // unknown.
  link.onRead = [](int, int) { return ScriptedLink::Answer{Reply::none()}; };
  logic.readVoa();
  logic.update_value(1, "1", "1");
  EXPECT_TRUE(view.slots.empty());
  // Eight selections show that one silent channel does not end the read-back. A tenth write would
  // be a target sent without knowing the mode.
  EXPECT_EQ(writes().size(), 9u);  // the eight selections of the read-back and the button's
}

}  // namespace
