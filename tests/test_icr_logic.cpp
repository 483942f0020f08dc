// The ICR control board tab without a window: the readings of a pass, the trace
// list, the controls' encodings and handlers, the one-time set-up and the layout by
// board class and version, against a scripted board.

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedLink.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/GraphLogic.h"
#include "session/IcrLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace {

using lorvex::Parameters;
using lorvex::Reply;
using lorvex::session::IcrAgcLayout;
using lorvex::session::IcrBox;
using lorvex::session::IcrLaneControl;
using lorvex::session::IcrLogic;
using lorvex::session::IcrPhotodiode;
using lorvex::testing::ScriptedLink;
namespace keys = lorvex::keys;
namespace session = lorvex::session;

using Requests = std::vector<std::pair<int, int>>;  // (register, data)
using Lanes = std::array<std::string, 4>;

// The tab's widgets as the reports leave them, starting from the initial texts.
struct Shown {
  // The starting texts differ in form from formatted readings: "0 mA" against "0.0 mA", "0 V"
  // against "0.00 V", "0.000" against "0.000 mA". A test can therefore tell a label that was never
  // reported from one that was reported as zero.
  std::array<IcrPhotodiode, 9> pd;
  Lanes tia{"0 mA", "0 mA", "0 mA", "0 mA"};
  Lanes peaks{"0.0 V", "0.0 V", "0.0 V", "0.0 V"};
  std::string voaReading = "0 V", voaEntry = "0";
  Lanes gainEntry, oaEntry;
  Lanes gainReading{"0.0 V", "0.0 V", "0.0 V", "0.0 V"}, oaReading{"0.0 V", "0.0 V", "0.0 V", "0.0 V"};
  // Empty means no report has marked the entry yet, false means refused and true means accepted. A
  // plain bool could not separate the first two.
  std::array<std::optional<bool>, 4> gainValid, oaValid;
  std::optional<bool> voaValid;
  std::array<bool, 4> tiaBoxes{};
  bool agcX = false, agcY = false, shutdownX = false, shutdownY = false, peakingLow = false, peakingHigh = false;
  // Both layouts stay empty until a report carries one, so a test asserts that they are set before
  // it looks inside.
  std::optional<IcrAgcLayout> agcLayout;
  std::optional<session::IcrBoardLayout> boardLayout;
  // Counts the reports that carry a VOA reading. A refresh that brings back the same text leaves
  // voaReading unchanged, and only this count shows it.
  int voaReadingReports = 0;

  Shown() { pd.fill({"0.000", ""}); }
};

// The reports the logic hands over, in order, and the tab as they leave it.
class FakeView {
 public:
  std::vector<session::IcrReport> reports;
  Shown s;

  // The returned function keeps a pointer to this view, so the view must stay in place and outlive
  // the IcrLogic that holds the sink.
  IcrLogic::Sink sink() {
    return [this](session::IcrReport r) {
      // The report is applied before it is moved into the list, since its strings may be gone
      // after the move.
      apply(r);
      reports.push_back(std::move(r));
    };
  }

 private:
  // Merges one row of four lanes field by field. A lane's mark, entry and reading are separate
  // optionals, and an empty one leaves what the tab already shows, so a report can refuse one lane
  // without touching its reading.
  static void applyLanes(const session::IcrLaneRowsReport& r, Lanes& entry, Lanes& reading,
                         std::array<std::optional<bool>, 4>& valid) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      if (r.valid[lane]) valid[lane] = r.valid[lane];
      if (r.entry[lane]) entry[lane] = *r.entry[lane];
      if (r.reading[lane]) reading[lane] = *r.reading[lane];
    }
  }
  void apply(const session::IcrReport& r) {
    if (r.photodiodes) s.pd = *r.photodiodes;
    if (r.tiaCurrents) s.tia = *r.tiaCurrents;
    for (std::size_t lane = 0; lane < 4; ++lane)
      if (r.peaks[lane]) s.peaks[lane] = *r.peaks[lane];
    if (r.voaValid) s.voaValid = r.voaValid;
    if (r.voaEntry) s.voaEntry = *r.voaEntry;
    if (r.voaReading) {
      s.voaReading = *r.voaReading;
      // Counted even when the text equals the one before.
      ++s.voaReadingReports;
    }
    applyLanes(r.gain, s.gainEntry, s.gainReading, s.gainValid);
    applyLanes(r.outputAdjust, s.oaEntry, s.oaReading, s.oaValid);
    if (r.tiaBoxes) s.tiaBoxes = *r.tiaBoxes;
    // In the two-element box arrays index 0 is X and index 1 is Y.
    if (r.agcBoxes) std::tie(s.agcX, s.agcY) = std::pair((*r.agcBoxes)[0], (*r.agcBoxes)[1]);
    if (r.shutdownBoxes) std::tie(s.shutdownX, s.shutdownY) = std::pair((*r.shutdownBoxes)[0], (*r.shutdownBoxes)[1]);
    // Here index 0 is the low box and index 1 the high one.
    if (r.peakingBoxes) std::tie(s.peakingLow, s.peakingHigh) = std::pair((*r.peakingBoxes)[0], (*r.peakingBoxes)[1]);
    if (r.agcLayout) s.agcLayout = r.agcLayout;
    if (r.boardLayout) s.boardLayout = r.boardLayout;
  }
};

// Added once per channel or lane in a request's data word: photodiode channel 8 is asked for with
// 8 x 4096 = 32768, and gain lane 1 set to 128 steps is written as 4096 + 128 = 4224. The TIA
// current register takes the bare lane number instead.
constexpr int kStep = lorvex::ICR_CHANNEL_STEP;

class IcrLogicTest : public ::testing::Test {
 protected:
  // A register that a test gives no answer reads 0, which is why lanes left alone show up below as
  // "0.00" after a read-back.
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  Parameters p;
  lorvex::testing::TempDir dir;
  lorvex::Measurementlog series{p, dir.path(), [](const std::string&) {}};
  lorvex::Measurements measurements{link, p, series};
  // The view is declared before the logic because logic is built from its sink. Members are
  // destroyed in reverse, so the logic goes first and its sink never outlives the view.
  FakeView view;
  IcrLogic logic{link, p, measurements, view.sink()};

  // Interupts must be true or pass() does nothing. Class 20 version 3 is the board with every row
  // and control shown; tests for other boards add the parameter again with their own value.
  void SetUp() override {
    p.Add_Parameter(keys::Interupts, true);
    p.Add_Parameter(keys::ICRclass, 20);
    p.Add_Parameter(keys::ICRversion, 3);
  }
  const Shown& shown() const { return view.s; }
  // The writes so far, in order, as (register, data) pairs. Tests compare the whole list, so an
  // extra or repeated write fails as surely as a wrong one.
  Requests writes() const {
    Requests w;
    for (const auto& r : link.writes()) w.emplace_back(r.reg, r.data);
    return w;
  }
  // Keeps the log entries whose rw is zero, the reads.
  Requests reads() const {
    Requests r;
    for (const auto& q : link.log)
      if (!q.rw) r.emplace_back(q.reg, q.data);
    return r;
  }
  // A board register that holds what is written to it, per data word's lane for 132/133.
  void boardHoldsWrites() {
    // Needed where a test looks at the read-back after a Set: the value written has to come back
    // on the next read.
    link.onWrite = [this](int reg, int data) {
      if (reg == lorvex::REG_IcrGain || reg == lorvex::REG_IcrOutAdj) {
        // The word is split into the lane in the top four bits and the steps in the low twelve.
        // 12365 is stored as 77 under 12288, the same data word that a read of lane 3 sends.
        link.setFor(reg, data & 0xF000, Reply::number(data & 0x0FFF));
      } else {
        link.set(reg, data);
      }
      // The write is answered with its own data, as an accepted write.
      return ScriptedLink::Answer{Reply::number(data)};
    };
  }
};

// ---- Trace list ---------------------------------------------------------------------

TEST(IcrTraceList, ChoicesCallSetConfigWithTheirWindowOfFour) {
  // The config pairs the first row of the window with the chosen row. With 17 rows the last full
  // window starts at 13, so choice 14 gives {13, 14}, a window of rows 13 to 16 with the second
  // one drawn.
  const struct {
    const char* choice;
    int index;
    session::IcrGraphConfig config;
  } cases[] = {
      {"photodiode_XIn", 0, {0, 0}},   {"PeakV_XI", 9, {9, 9}},
      {"TIACurrent_XI", 13, {13, 13}}, {"TIACurrent_XQ", 14, {13, 14}},  // past 13 the last window of four stays
      {"TIACurrent_YQ", 16, {13, 16}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session::icrTraceChoices()[static_cast<std::size_t>(c.index)], c.choice);
    EXPECT_EQ(session::icrTraceConfig(c.index), c.config) << c.choice;
  }
  // The valid indices are 0 to 16; one step outside on either side gives no config at all, not a
  // clamped one.
  EXPECT_EQ(session::icrTraceConfig(-1), std::nullopt);
  EXPECT_EQ(session::icrTraceConfig(17), std::nullopt);
}

TEST(IcrTraceList, EachChoiceNamesTheGraphRowAtItsIndex) {
  // The index is what the graph uses: its ICR rows must list the same quantities in order.
  const auto rows = lorvex::session::graph::icrConfiguration();
  // Nine photodiodes, four peaks and four TIA currents, which puts the first peak at 9 and the
  // first TIA current at 13.
  ASSERT_EQ(rows.size(), 17u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string choice(session::icrTraceChoices()[i]);
    // The channel is what follows the first underscore: "photodiode_XIn" gives "XIn". The graph's
    // label has to end with it.
    const std::string channel = choice.substr(choice.find('_') + 1);
    const std::string& label = rows[i].label;
    EXPECT_EQ(label.substr(label.size() - channel.size()), channel) << choice << " vs " << label;
    // The first four letters pick the expected prefix of the measurement name; anything other than
    // "phot" or "Peak" is taken as a TIA current. A find result of 0 means that the name starts
    // with that prefix.
    const std::string kind = choice.substr(0, 4);
    const std::string& name = rows[i].measurement;
    EXPECT_EQ(name.find(kind == "phot" ? "photodiode_" : kind == "Peak" ? "peak_" : "TIAcurrent_"), 0u) << name;
  }
}

// ---- Encodings ----------------------------------------------------------------------

TEST(IcrEncoding, EnteredVoltsBecomeStepsOnTheirDecimalDigits) {
  // Steps are the entered volts x 256 / 3.3, cut off and not rounded, and must fit 0 to 4095. For
  // 52.79 that is 4095.2, so 4095; 52.8 gives exactly 4096 and is refused. An empty v stands for a
  // refused entry, which is different from an accepted 0.
  const struct {
    const char* text;
    std::optional<int> v;
  } cases[] = {
      {"1.65", 128},           // 128 x 3.3 / 256 exactly
      {" 1.65 ", 128},         // blanks around
      {"1.65e0", 128},         //
      {"3.3", 256},            // in binary 256 x 3.3 / 3.3 can land below 256
      {"0", 0},                //
      {"-0", 0},               // zero, not negative
      {"0.012890625", 1},      // exactly one step
      {"0.0128906249", 0},     // just below one step
      {"0.012", 0},            // below one step
      {"0.01", 0},             // below one step, though v = 1 shows as 0.01
      {"0.5", 38},             // 38.78...; v = 39 shows as 0.50
      {"1.30", 100},           // 100.85...; v = 101 shows as 1.30
      {"1.3", 100},            // the same value
      {"1.31", 101},           // 101.62...
      {"1.305", 101},          //
      {"52.79", 4095},         // the top of the field
      {"52.8", std::nullopt},  // 4096 steps do not fit twelve bits
      {"-0.01", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"1.6.5", std::nullopt},
      {"", std::nullopt},
      {"1e400", std::nullopt},
      {"0e3275", 0},  // zero, whatever its exponent
      {"5e-301", 0},  // a tiny value is below the first step
  };
  for (const auto& c : cases) EXPECT_EQ(session::icrStepsEntry(c.text), c.v) << '"' << c.text << '"';
}

// Every two-decimal entry from 0.00 to 10.00 against the truncation done on whole
// numbers: 256 x (n / 100) / 3.3 = 128 n / 165.
TEST(IcrEncoding, EveryHundredthUpToTenVoltsTruncatesExactly) {
  // The expected value uses whole numbers, so no binary rounding can creep into it: n = 130 gives
  // 16640 / 165 = 100.8, cut to 100, and n = 165 gives exactly 128. The last one, n = 1000, gives
  // 775, well inside the field, so no entry here is refused.
  for (int n = 0; n <= 1000; ++n) {
    char text[16];
    // The text is put together from two integers, n = 5 becoming "0.05", so that formatting a
    // double cannot alter the digits under test.
    std::snprintf(text, sizeof text, "%d.%02d", n / 100, n % 100);
    ASSERT_EQ(session::icrStepsEntry(text), 128 * n / 165) << text;
  }
}

// The VOA has its own scale, hundredths of a volt, also cut off: 1.159 gives 115, not 116. The
// limit is the full word, so 655.35 is the highest accepted entry.
TEST(IcrEncoding, VoaVoltsBecomeHundredthsOnTheirDecimalDigits) {
  const struct {
    const char* text;
    std::optional<int> hundredths;
  } cases[] = {
      {"1.15", 115},  // 100 x 1.15 is just below 115 in binary
      {"1.159", 115},
      {"0", 0},
      {"2.01", 201},
      {"655.35", 65535},
      {"655.36", std::nullopt},  // past the 16-bit word
      {"0.0e999", 0},            // zero, whatever its exponent
      {"-0.5", std::nullopt},
      {"volts", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session::icrVoaEntry(c.text), c.hundredths) << '"' << c.text << '"';
}

// ---- Readings -----------------------------------------------------------------------

TEST_F(IcrLogicTest, PhotodiodesShowMilliampsAndTheirRangeCommentsWhichClearOnTheNextPass) {
  // Each channel answers a different number, so a reading put in the wrong row is noticed. The
  // number is divided by 1000 for the label: channel 3 answers 3005 and shows "3.005 mA".
  for (int ch = 0; ch < 9; ++ch) link.setFor(lorvex::REG_IcrPdCurrent, ch * kStep, Reply::number(1000 * ch + 5));
  link.setFor(lorvex::REG_IcrPdRange, 8 * kStep, Reply::number(1));
  link.setFor(lorvex::REG_IcrPdRange, 3 * kStep, Reply::number(256));
  logic.getPDreadings();
  EXPECT_EQ(shown().pd[0], (IcrPhotodiode{"0.005 mA", ""}));
  EXPECT_EQ(shown().pd[3], (IcrPhotodiode{"3.005 mA", "NOT ENOUGH LIGHT"}));
  EXPECT_EQ(shown().pd[8], (IcrPhotodiode{"8.005 mA", "PD OVERFLOW"}));

  // Range values are matched whole, not bit by bit: 5 contains the bit of 1 but is no overflow,
  // and 128 is not 256. Both therefore have to clear the comments left by the first pass.
  link.setFor(lorvex::REG_IcrPdRange, 8 * kStep, Reply::number(5));
  link.setFor(lorvex::REG_IcrPdRange, 3 * kStep, Reply::number(128));
  logic.getPDreadings();
  for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(shown().pd[static_cast<std::size_t>(ch)].comment, "") << ch;
}

TEST_F(IcrLogicTest, AClass20BoardReadsEveryChannelAndLaneAClass40BoardOnlyItsOwn) {
  // Every channel is asked for its current and then its range, and the TIA lanes follow. Class 20
  // makes 9 x 2 + 4 = 22 requests; class 40 has channels 0, 2, 5, 7 and 8 and lanes 0 and 2, which
  // makes 12.
  const struct {
    int klass;
    Requests requests;
  } cases[] = {
      {20, {{0x82, 0},     {0x9A, 0},     {0x82, 4096},  {0x9A, 4096},  {0x82, 8192},  {0x9A, 8192},
            {0x82, 12288}, {0x9A, 12288}, {0x82, 16384}, {0x9A, 16384}, {0x82, 20480}, {0x9A, 20480},
            {0x82, 24576}, {0x9A, 24576}, {0x82, 28672}, {0x9A, 28672}, {0x82, 32768}, {0x9A, 32768},
            {0x89, 0},     {0x89, 1},     {0x89, 2},     {0x89, 3}}},
      {40,
       {{0x82, 0},
        {0x9A, 0},
        {0x82, 8192},
        {0x9A, 8192},
        {0x82, 20480},
        {0x9A, 20480},
        {0x82, 28672},
        {0x9A, 28672},
        {0x82, 32768},
        {0x9A, 32768},
        {0x89, 0},
        {0x89, 2}}},
  };
  // Every channel answers: what a class 40 tab does not ask for must not show.
  link.set(lorvex::REG_IcrPdCurrent, 2500);
  link.set(lorvex::REG_IcrPdRange, 1);
  link.set(lorvex::REG_IcrTiaCurrent, 150);
  // The order of the cases matters: class 20 runs first and fills every row, so the class 40 pass
  // has to overwrite the rows it does not read with zeros. Leftovers of "2.500 mA" would fail
  // here.
  for (const auto& c : cases) {
    p.Add_Parameter(keys::ICRclass, c.klass);
    link.log.clear();
    logic.getPDreadings();
    logic.getTIAcurrent();
    EXPECT_EQ(link.requested(), c.requests) << c.klass;
    // These are the four channels that a class 40 pass skips.
    for (int ch : {1, 3, 4, 6})
      EXPECT_EQ(shown().pd[static_cast<std::size_t>(ch)],
                (c.klass == 40 ? IcrPhotodiode{"0.000 mA", ""} : IcrPhotodiode{"2.500 mA", "PD OVERFLOW"}))
          << c.klass << " channel " << ch;
    // A TIA current is divided by 100 and shown with one decimal, so 150 becomes "1.5 mA".
    EXPECT_EQ(shown().tia, (c.klass == 40 ? Lanes{"1.5 mA", "0.0 mA", "1.5 mA", "0.0 mA"}
                                          : Lanes{"1.5 mA", "1.5 mA", "1.5 mA", "1.5 mA"}));
  }
}

TEST_F(IcrLogicTest, AReadWithoutANumberCountsZeroAndTheVoaKeepsItsReading) {
  link.set(lorvex::REG_IcrPdCurrent, 1234);
  // The range register answers 1 on every other channel, so a row without the overflow comment
  // shows that the failed read had an effect.
  link.set(lorvex::REG_IcrPdRange, 1);
  link.readsByData[{lorvex::REG_IcrPdCurrent, 2 * kStep}] = {Reply::none()};
  link.readsByData[{lorvex::REG_IcrPdCurrent, 5 * kStep}] = {Reply::bytes("AB")};
  link.readsByData[{lorvex::REG_IcrPdRange, 7 * kStep}] = {Reply::none()};
  link.set(lorvex::REG_IcrTiaCurrent, 250);
  // The second key is the lane number itself, 1, not a multiple of kStep.
  link.readsByData[{lorvex::REG_IcrTiaCurrent, 1}] = {Reply::none()};
  link.set(lorvex::REG_IcrVoa, 150);
  logic.getPDreadings();
  logic.getTIAcurrent();
  logic.updateVOA();
  // Without a number for its current the row shows zero and no comment, although its range
  // register holds 1.
  EXPECT_EQ(shown().pd[2], (IcrPhotodiode{"0.000 mA", ""}));
  EXPECT_EQ(shown().pd[5], (IcrPhotodiode{"0.000 mA", ""}));
  // Here the range read failed: it counts as 0, which carries no comment, and the current is still
  // shown.
  EXPECT_EQ(shown().pd[7], (IcrPhotodiode{"1.234 mA", ""}));
  EXPECT_EQ(shown().pd[8], (IcrPhotodiode{"1.234 mA", "PD OVERFLOW"}));
  EXPECT_EQ(shown().tia, (Lanes{"2.5 mA", "0.0 mA", "2.5 mA", "2.5 mA"}));
  EXPECT_EQ(shown().voaReading, "1.50 V");

  // A transport failure's sentinel is shown scaled like any value; a VOA without a number is kept.
  link.set(lorvex::REG_IcrPdCurrent, lorvex::kTransportError);
  link.readsByData[{lorvex::REG_IcrVoa, 0}] = {Reply::none()};
  logic.getPDreadings();
  logic.updateVOA();
  EXPECT_EQ(shown().pd[0].reading, "65.535 mA");
  EXPECT_EQ(shown().voaReading, "1.50 V");
}

TEST_F(IcrLogicTest, PeaksComeFromTheMeasurementSetAndAMissingOneLeavesTheReading) {
  // No set holds the peaks: no reading, so the labels keep their text.
  logic.getPeak();
  // Without a measurement set getPeak() has nothing to pass on, so it sends no report at all
  // instead of one with empty fields.
  EXPECT_EQ(shown().peaks, (Lanes{"0.0 V", "0.0 V", "0.0 V", "0.0 V"}));
  EXPECT_TRUE(view.reports.empty());

  measurements.create_ICR_measurement();
  for (int lane = 0; lane < 4; ++lane) link.setFor(lorvex::REG_IcrPeak, lane * kStep, Reply::number(1200 + lane));
  // One call for each measurement in the set takes it once round, so that all four peaks have been
  // read before the tab asks for them.
  for (std::size_t i = 0; i < measurements.size(); ++i) measurements.next_measurement();
  // Clearing the log here makes the empty log at the end prove that getPeak() takes the stored
  // values.
  link.log.clear();
  logic.getPeak();
  EXPECT_EQ(shown().peaks, (Lanes{"1.200 V", "1.201 V", "1.202 V", "1.203 V"}));
  EXPECT_TRUE(link.log.empty()) << "the tab does not read the peak register itself";
}

// ---- The loop's pass and the one-time set-up ------------------------------------------

TEST_F(IcrLogicTest, APassRunsOnlyWithInteruptsAndTheTabEnabled) {
  // The two conditions are tried one at a time: first a disabled tab while Interupts is still
  // true, then an enabled tab with Interupts false.
  EXPECT_FALSE(logic.pass(false));
  p.Add_Parameter(keys::Interupts, false);
  EXPECT_FALSE(logic.pass(true));
  EXPECT_TRUE(link.log.empty());
  // A refused pass must not use up the one-time set-up, or the board's settings would never be
  // read back.
  EXPECT_FALSE(logic.initialsetup());
  EXPECT_EQ(shown().pd[0].reading, "0.000");
  EXPECT_EQ(shown().tia[0], "0 mA");
  EXPECT_EQ(shown().voaReading, "0 V");
}

TEST_F(IcrLogicTest, TheFirstPassReadsTheSettingsBackInOrderOnceThenTheReadings) {
  p.Add_Parameter(keys::ICRclass, 40);
  ASSERT_TRUE(logic.pass(true));
  // 0x85 is the gain register and 0x84 the output adjust. Both are read twice in the set-up, the
  // second time in the opposite order after register 0x83, so that repeat is part of the expected
  // sequence.
  const Requests lanes133 = {{0x85, 0}, {0x85, 4096}, {0x85, 8192}, {0x85, 12288}};
  const Requests lanes132 = {{0x84, 0}, {0x84, 4096}, {0x84, 8192}, {0x84, 12288}};
  Requests expected;
  const auto add = [&expected](const Requests& r) { expected.insert(expected.end(), r.begin(), r.end()); };
  add(lanes133);
  add(lanes132);
  add({{0x88, 0}, {0x83, 0}});
  add(lanes132);
  add(lanes133);
  add({{0x80, 0}, {0x86, 0}, {0x8A, 0}});
  // A class 40 pass: five channels, two lanes, the VOA.
  add({{0x82, 0},
       {0x9A, 0},
       {0x82, 8192},
       {0x9A, 8192},
       {0x82, 20480},
       {0x9A, 20480},
       {0x82, 28672},
       {0x9A, 28672},
       {0x82, 32768},
       {0x9A, 32768},
       {0x89, 0},
       {0x89, 2},
       {0x88, 0}});
  EXPECT_EQ(link.requested(), expected);
  // The set-up reads the board's settings and must not change them.
  EXPECT_TRUE(link.writes().empty());
  EXPECT_TRUE(logic.initialsetup());

  link.log.clear();
  ASSERT_TRUE(logic.pass(true));
  // Five channels with two reads each, two TIA lanes and the VOA make 13. The first pass had 21
  // set-up reads in front of these.
  EXPECT_EQ(link.requested().size(), 13u) << "no second set-up";
}

// Each pass and each action hands the tab one report, applied whole there; one that
// changes nothing on the tab hands none.
TEST_F(IcrLogicTest, EachPassAndActionHandsOverOneReport) {
  link.set(lorvex::REG_IcrVoa, 150);
  // The cases share one logic and run in this order: the first uses up the set-up, which makes the
  // second a plain pass.
  const struct {
    const char* what;
    std::function<void()> run;
    // How many reports the action adds, taken as the difference in the list's size, because
    // earlier cases have already filled it.
    std::size_t reports;
  } cases[] = {
      {"the first pass, with the set-up", [&] { logic.pass(true); }, 1},
      {"a later pass", [&] { logic.pass(true); }, 1},
      {"a disabled tab's pass", [&] { logic.pass(false); }, 0},
      {"gain Set",
       [&] {
         logic.setgain({"1", "", "", ""});
       },
       1},
      {"VOA Set", [&] { logic.setVOA("1.2"); }, 1},
      {"an AGC box",
       [&] {
         logic.setBox(IcrBox::AgcX, true);
         logic.updateMGCAGC();
       },
       1},
      {"a TIA box, which only writes",
       [&] {
         // setBox() changes just the remembered state; the register is written by the update call
         // that follows. The box already looks right on the tab, so there is nothing to report.
         logic.setBox(IcrBox::Tia1, true);
         logic.updateTIA();
       },
       0},
  };
  for (const auto& c : cases) {
    const std::size_t before = view.reports.size();
    c.run();
    EXPECT_EQ(view.reports.size() - before, c.reports) << c.what;
  }
  // The first pass's one report holds the set-up and the readings.
  ASSERT_FALSE(view.reports.empty());
  EXPECT_TRUE(view.reports[0].boardLayout && view.reports[0].photodiodes && view.reports[0].voaReading);
}

TEST_F(IcrLogicTest, TheSetUpShowsTheBoardsSettings) {
  // Steps are shown as steps x 3.3 / 256 with two decimals: 128 is 1.65, and 101 is 1.3019, shown
  // as 1.30.
  link.setFor(lorvex::REG_IcrGain, 1 * kStep, Reply::number(128));
  link.setFor(lorvex::REG_IcrOutAdj, 2 * kStep, Reply::number(101));
  link.set(lorvex::REG_IcrVoa, 115);
  // Bit 0 is X and bit 1 is Y, so 2 sets Y alone.
  link.set(lorvex::REG_IcrAgc, 2);
  // 0x15 is 1 0101 in binary. The low four bits tick TIA 1 and TIA 3, and bit 4 belongs to no box.
  link.set(lorvex::REG_IcrTiaEnable, 0x15);  // higher bits ignored
  link.set(lorvex::REG_IcrShutdown, 1);
  link.set(lorvex::REG_IcrPeaking, 2);
  logic.initialSetup();
  // The entries keep the board's numbers even for the Y lanes, whose readings show "floating"
  // under AGC.
  EXPECT_EQ(shown().gainEntry, (Lanes{"0.00", "1.65", "0.00", "0.00"}));
  EXPECT_EQ(shown().oaEntry, (Lanes{"0.00", "0.00", "1.30", "0.00"}));
  // AGC Y set: the Y lanes' gain floats, AGC X clear: the X lanes' output adjust floats.
  EXPECT_EQ(shown().gainReading, (Lanes{"0.00 V", "1.65 V", "floating", "floating"}));
  EXPECT_EQ(shown().oaReading, (Lanes{"floating", "floating", "1.30 V", "0.00 V"}));
  EXPECT_EQ(shown().voaEntry, "1.15");
  EXPECT_EQ(shown().voaReading, "1.15 V");
  EXPECT_FALSE(shown().agcX);
  EXPECT_TRUE(shown().agcY);
  EXPECT_EQ(shown().tiaBoxes, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_TRUE(shown().shutdownX);
  EXPECT_FALSE(shown().shutdownY);
  EXPECT_FALSE(shown().peakingLow);
  EXPECT_TRUE(shown().peakingHigh);
  // The handlers write from the boxes as read back.
  session::IcrBoxes boxes;
  boxes.tia = {true, false, true, false};
  boxes.agcY = true;
  boxes.shutdownX = true;
  boxes.peakingHigh = true;
  EXPECT_EQ(logic.boxes(), boxes);
}

TEST_F(IcrLogicTest, ASetUpReadWithoutANumberLeavesItsControlAndGoesOn) {
  // One read gives nothing, one gives text where a number is expected, and a third fails on the
  // VOA. None of them may stop the set-up, so peaking and the board layout must still arrive.
  link.readsByData[{lorvex::REG_IcrGain, 0}] = {Reply::none()};
  link.readsByData[{lorvex::REG_IcrAgc, 0}] = {Reply::bytes("xx")};
  link.readsByData[{lorvex::REG_IcrVoa, 0}] = {Reply::none()};
  link.set(lorvex::REG_IcrPeaking, 3);
  logic.initialSetup();
  // The empty text is the starting one, left untouched, while lane 1 did read a 0 and shows
  // "0.00". In the same way the VOA keeps "0" and "0 V", which a real zero would have replaced
  // with two decimals.
  EXPECT_EQ(shown().gainEntry[0], "");
  EXPECT_EQ(shown().gainEntry[1], "0.00");
  EXPECT_EQ(shown().voaEntry, "0");
  EXPECT_EQ(shown().voaReading, "0 V");
  EXPECT_TRUE(shown().peakingLow && shown().peakingHigh);
  ASSERT_TRUE(shown().boardLayout);
}

TEST(IcrLayout, ByClassAndVersion) {
  const struct {
    int klass, version;
    // Indexed by photodiode channel. The class 40 rows shown are 0, 2, 5, 7 and 8, the channels
    // its pass reads, so the two lists have to change together.
    std::array<bool, 9> pdRows;
    std::array<bool, 4> tiaRows;
    bool agcX;
    const char* agcY;
    bool shutdownY;
    const char* shutdownX;
    // Peaking follows the version alone and the other columns follow the class alone; the four
    // combinations keep the two apart.
    bool peaking;
  } cases[] = {
      {40, 3, {1, 0, 1, 0, 0, 1, 0, 1, 1}, {1, 0, 1, 0}, false, "AGC", false, "Output Control", true},
      {20, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1}, true, "AGC Y", true, "Shutdown X", true},
      {20, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1}, true, "AGC Y", true, "Shutdown X", false},
      {40, 2, {1, 0, 1, 0, 0, 1, 0, 1, 1}, {1, 0, 1, 0}, false, "AGC", false, "Output Control", false},
  };
  for (const auto& c : cases) {
    Parameters p;
    p.Add_Parameter(keys::ICRclass, c.klass);
    p.Add_Parameter(keys::ICRversion, c.version);
    const auto layout = session::icrBoardLayout(p);
    const std::string where = "class " + std::to_string(c.klass) + " version " + std::to_string(c.version);
    EXPECT_EQ(layout.versionText, "Version " + std::to_string(c.version)) << where;
    EXPECT_EQ(layout.classText, "Class " + std::to_string(c.klass)) << where;
    EXPECT_EQ(layout.photodiodeRowShown, c.pdRows) << where;
    EXPECT_EQ(layout.tiaRowShown, c.tiaRows) << where;
    EXPECT_EQ(layout.agcXShown, c.agcX) << where;
    EXPECT_EQ(layout.agcYText, c.agcY) << where;
    EXPECT_EQ(layout.shutdownYShown, c.shutdownY) << where;
    EXPECT_EQ(layout.shutdownXText, c.shutdownX) << where;
    EXPECT_EQ(layout.peakingShown, c.peaking) << where;
  }
  // Without the board facts the captions stay as they are.
  const auto unknown = session::icrBoardLayout(Parameters{});
  // With no class or version parameter the texts are empty optionals, and peaking counts as shown.
  EXPECT_EQ(unknown.versionText, std::nullopt);
  EXPECT_EQ(unknown.classText, std::nullopt);
  EXPECT_TRUE(unknown.peakingShown);
}

TEST_F(IcrLogicTest, AVersion2BoardHidesPeakingButTheSetUpStillReadsItOnce) {
  p.Add_Parameter(keys::ICRversion, 2);
  logic.initialSetup();
  ASSERT_TRUE(shown().boardLayout);
  EXPECT_FALSE(shown().boardLayout->peakingShown);
  int peakingReads = 0;
  // The comparison adds 1 for each read of the peaking register and 0 for the others.
  for (const auto& [reg, data] : reads()) peakingReads += reg == lorvex::REG_IcrPeaking;
  EXPECT_EQ(peakingReads, 1);
}

// ---- AGC ----------------------------------------------------------------------------

TEST(IcrAgc, CellsAndSetButtonsByTheBoxes) {
  // X governs lanes 0 and 1, Y lanes 2 and 3. A Set button is needed while at least one lane is
  // under manual control: the gain's unless both boxes are ticked, the output adjust's as soon as
  // one is.
  const struct {
    bool x, y;
    std::array<bool, 4> automatic;
    bool gainSet, outputAdjustSet;
  } cases[] = {
      {false, false, {false, false, false, false}, true, false},  // m = 0
      {true, false, {true, true, false, false}, true, true},      // m = 1
      {false, true, {false, false, true, true}, true, true},      // m = 2
      {true, true, {true, true, true, true}, false, true},        // m = 3
  };
  for (const auto& c : cases) {
    const IcrAgcLayout layout = session::icrAgcLayout(c.x, c.y);
    EXPECT_EQ(layout.automatic, c.automatic) << c.x << c.y;
    EXPECT_EQ(layout.gainSetShown, c.gainSet) << c.x << c.y;
    EXPECT_EQ(layout.outputAdjustSetShown, c.outputAdjustSet) << c.x << c.y;
  }
}

TEST_F(IcrLogicTest, BothAgcBoxesSetFloatTheGainsBothClearTheOutputAdjusts) {
  // The two registers hold different steps, so mixed-up rows show: 128 is 1.65 V and 100 is 1.289,
  // shown as 1.29 V.
  link.set(lorvex::REG_IcrGain, 128);
  link.set(lorvex::REG_IcrOutAdj, 100);
  const Lanes floating{"floating", "floating", "floating", "floating"};
  const struct {
    bool set;
    Lanes gain, outputAdjust;
  } cases[] = {
      {true, floating, {"1.29 V", "1.29 V", "1.29 V", "1.29 V"}},
      {false, {"1.65 V", "1.65 V", "1.65 V", "1.65 V"}, floating},
  };
  for (const auto& c : cases) {
    logic.setBox(IcrBox::AgcX, c.set);
    logic.setBox(IcrBox::AgcY, c.set);
    // Cleared after the boxes are set, so that the single write expected below belongs to
    // updateMGCAGC().
    link.log.clear();
    logic.updateMGCAGC();
    // Both boxes go out in one word, 1 for X plus 2 for Y, not as one write each.
    EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrAgc, c.set ? 3 : 0}}));
    EXPECT_EQ(shown().gainReading, c.gain);
    EXPECT_EQ(shown().oaReading, c.outputAdjust);
    ASSERT_TRUE(shown().agcLayout);
    EXPECT_EQ(shown().agcLayout->gainSetShown, !c.set);
    EXPECT_EQ(shown().agcLayout->outputAdjustSetShown, c.set);
  }
}

TEST_F(IcrLogicTest, OnClass40TheOneAgcBoxDrivesBothBitsAndXFollowsY) {
  p.Add_Parameter(keys::ICRclass, 40);
  // Just Y is ticked, since a class 40 layout shows no X box. updateMGCAGC() copies Y into X
  // before it builds the word, which gives 3.
  logic.setBox(IcrBox::AgcY, true);
  logic.updateMGCAGC();
  EXPECT_TRUE(logic.boxes().agcX);
  EXPECT_TRUE(shown().agcX);
  logic.setBox(IcrBox::AgcY, false);
  logic.updateMGCAGC();
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrAgc, 3}, {lorvex::REG_IcrAgc, 0}}));
  EXPECT_FALSE(logic.boxes().agcX);

  // A board reporting X only: on class 40 the box shows clear, since X follows Y.
  const struct {
    int klass;
    bool x, y;
  } readBacks[] = {{40, false, false}, {20, true, false}};
  // The register holds the X bit alone. Class 20 takes it as it stands, while on class 40 it is
  // overruled by the clear Y bit.
  link.set(lorvex::REG_IcrAgc, 1);
  for (const auto& c : readBacks) {
    p.Add_Parameter(keys::ICRclass, c.klass);
    logic.setMGCAGC_initial();
    EXPECT_EQ(shown().agcX, c.x) << c.klass;
    EXPECT_EQ(shown().agcY, c.y) << c.klass;
    // The remembered box has to agree with the one shown, because the next update writes from the
    // remembered state.
    EXPECT_EQ(logic.boxes().agcX, c.x) << c.klass;
  }
}

// ---- Bit registers ------------------------------------------------------------------

TEST_F(IcrLogicTest, TheCheckBoxesWriteTheSumOfTheirBits) {
  // Each box has its own bit: TIA 1 to 4 are 1, 2, 4 and 8, so TIA 2 and 4 write 10. With no box
  // ticked a 0 is still written, which is how everything is switched off. The AGC X case needs the
  // fixture's class 20, since on class 40 X would follow the clear Y.
  const struct {
    std::vector<IcrBox> ticked;
    void (IcrLogic::*handler)();
    std::pair<int, int> write;
  } cases[] = {
      {{IcrBox::Tia1, IcrBox::Tia3}, &IcrLogic::updateTIA, {lorvex::REG_IcrTiaEnable, 5}},
      {{IcrBox::Tia2, IcrBox::Tia4}, &IcrLogic::updateTIA, {lorvex::REG_IcrTiaEnable, 10}},
      {{}, &IcrLogic::updateTIA, {lorvex::REG_IcrTiaEnable, 0}},
      {{IcrBox::ShutdownX, IcrBox::ShutdownY}, &IcrLogic::updateShutdown, {lorvex::REG_IcrShutdown, 3}},
      {{IcrBox::ShutdownY}, &IcrLogic::updateShutdown, {lorvex::REG_IcrShutdown, 2}},
      {{IcrBox::PeakingLow}, &IcrLogic::updatePeaking, {lorvex::REG_IcrPeaking, 1}},
      {{IcrBox::PeakingHigh}, &IcrLogic::updatePeaking, {lorvex::REG_IcrPeaking, 2}},
      {{IcrBox::AgcX}, &IcrLogic::updateMGCAGC, {lorvex::REG_IcrAgc, 1}},
  };
  for (const auto& c : cases) {
    // Boxes are remembered between calls, so each case gets a new logic with all of them clear;
    // ticks from an earlier case would add to the sum.
    IcrLogic fresh{link, p, measurements, view.sink()};
    for (IcrBox b : c.ticked) fresh.setBox(b, true);
    link.log.clear();
    (fresh.*c.handler)();
    EXPECT_EQ(writes(), Requests{c.write});
  }
}

TEST_F(IcrLogicTest, AClearedBoxWritesItsBitAway) {
  // After ticking 1 and 3 the sum is 5; clearing TIA 1 takes its 1 away and leaves 4.
  logic.setBox(IcrBox::Tia1, true);
  logic.setBox(IcrBox::Tia3, true);
  logic.setBox(IcrBox::Tia1, false);
  logic.updateTIA();
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrTiaEnable, 4}}));
}

// ---- Gain, output adjust, VOA -------------------------------------------------------

TEST_F(IcrLogicTest, GainOf165ForXQWritesItsLaneAndStepsUnlessTheBoardHoldsThem) {
  // 1.65 V is 128 steps and lane 1 adds 4096, which gives 4224. When the board already answers 128
  // for that lane the write is left out.
  for (const long board : {0L, 128L}) {
    link.log.clear();
    link.setFor(lorvex::REG_IcrGain, kStep, Reply::number(board));
    // The blank lanes lead to no write.
    logic.setgain({"", "1.65", "", ""});
    EXPECT_EQ(writes(), (board == 128 ? Requests{} : Requests{{lorvex::REG_IcrGain, 4224}})) << board;
  }
}

TEST_F(IcrLogicTest, OutputAdjustWritesItsOwnRegisterAndReadsAllLanesBack) {
  // Without this the read-back after the Set would not show the values just written.
  boardHoldsWrites();
  // 0.5 truncates to 38 (0.4898...), 1 to 77 (0.9925...).
  logic.setoutpadj({"0.5", "", "", "1"});
  // Lane 0 adds nothing to its 38; lane 3 gives 12288 + 77 = 12365.
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrOutAdj, 38}, {lorvex::REG_IcrOutAdj, 3 * kStep + 77}}));
  // The entries are rewritten from the board, so 0.5 turns into the 0.49 that 38 steps really
  // give, and the blank lanes are filled in as well.
  EXPECT_EQ(shown().oaEntry, (Lanes{"0.49", "0.00", "0.00", "0.99"}));
  EXPECT_EQ(shown().oaReading, (Lanes{"0.49 V", "0.00 V", "0.00 V", "0.99 V"}));
}

TEST_F(IcrLogicTest, AnUneditedSetWritesNothingNew) {
  // 101 shows 1.30, whose plain floor would be 100; 64 shows a rounded tie.
  link.setFor(lorvex::REG_IcrGain, 0, Reply::number(101));
  link.setFor(lorvex::REG_IcrGain, kStep, Reply::number(64));
  // The top of the field, shown as 52.79.
  link.setFor(lorvex::REG_IcrGain, 2 * kStep, Reply::number(4095));
  // 7 steps show as 0.09, which is 6.98 steps when converted back. Plain truncation would write 6,
  // so each press of Set would lower the board by a step.
  link.setFor(lorvex::REG_IcrGain, 3 * kStep, Reply::number(7));
  // This read-back has to come first: it leaves the texts with which setgain() compares the
  // entries.
  logic.setgain_initial();
  logic.setgain(shown().gainEntry);
  EXPECT_EQ(writes(), Requests{});
  // An unedited lane is still marked as accepted, although nothing was converted or written.
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(shown().gainValid[static_cast<std::size_t>(lane)], true);
}

// Whatever the board holds: its read-back text, pressed unedited, is left alone (its
// rounding need not give back the board's value, 101 shows 1.30 which is 100).
TEST_F(IcrLogicTest, AnUneditedSetWritesNothingForAnyBoardValue) {
  for (const auto control : {IcrLaneControl::Gain, IcrLaneControl::OutputAdjust}) {
    const bool gain = control == IcrLaneControl::Gain;
    const int reg = gain ? lorvex::REG_IcrGain : lorvex::REG_IcrOutAdj;
    // Covers every value the field can hold. Lane 2 alone changes; the other lanes stay at 0 and
    // must write nothing either.
    for (int v = 0; v <= session::kIcrMaxSteps; ++v) {
      link.setFor(reg, 2 * kStep, Reply::number(v));
      gain ? logic.setgain_initial() : logic.setoutpadj_initial();
      // The log is cleared between the read-back and the press, so the expectation covers the
      // press alone.
      link.log.clear();
      gain ? logic.setgain(shown().gainEntry) : logic.setoutpadj(shown().oaEntry);
      ASSERT_EQ(writes(), Requests{}) << v;
      ASSERT_EQ((gain ? shown().gainValid : shown().oaValid)[2], true) << v;
    }
  }
}

// Only the text the last read-back left counts as unedited: the board may have moved
// since, and an edit, even back to an older read-back, is written by truncation.
TEST_F(IcrLogicTest, AnEntryStillHoldingItsReadBackWritesNothingEvenWhenTheBoardMoved) {
  link.setFor(lorvex::REG_IcrGain, 0, Reply::number(101));  // shows 1.30
  // Leaves "1.30" as the text of lane 0's last read-back.
  logic.setgain_initial();
  link.setFor(lorvex::REG_IcrGain, 0, Reply::number(50));  // changed behind the tab
  link.log.clear();
  logic.setgain({"1.30", "", "", ""});
  EXPECT_EQ(writes(), Requests{});
  // 50 x 3.3 / 256 = 0.6445. This text now replaces "1.30" as the one that counts as unedited.
  EXPECT_EQ(shown().gainEntry[0], "0.64");  // the read-back shows what the board holds now

  link.log.clear();
  logic.setgain({"1.30", "", "", ""});  // an older read-back's text, typed again
  // The same text is now an edit, so it is truncated to 100 and does not return to the 101 it once
  // stood for.
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrGain, 100}}));

  // The VOA entry likewise: the set-up's text, unedited, writes nothing but refreshes the reading.
  link.set(lorvex::REG_IcrVoa, 120);
  // The set-up reads 120 and leaves "1.20" as the VOA's unedited text.
  logic.setVOA_initial();
  link.set(lorvex::REG_IcrVoa, 80);
  link.log.clear();
  logic.setVOA("1.20");
  EXPECT_EQ(writes(), Requests{});
  EXPECT_EQ(shown().voaValid, true);
  EXPECT_EQ(shown().voaReading, "0.80 V");
  // Texts are compared, not values: "1.2" is not "1.20", so it counts as an edit. It converts to
  // 120, which differs from the board's 80, and is written.
  logic.setVOA("1.2");
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrVoa, 120}}));
}

TEST_F(IcrLogicTest, RefusedEntriesAreMarkedAndWriteNothingWhileTheOtherLanesGoOn) {
  // Three kinds of refusal, not a number, negative and too large, stand in front of one good lane
  // to show that the loop goes on past them.
  logic.setgain({"abc", "-1", "52.8", "1.65"});
  // 12288 + 128 = 12416 is the only word sent.
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrGain, 3 * kStep + 128}}));
  EXPECT_EQ(shown().gainValid, (std::array<std::optional<bool>, 4>{false, false, false, true}));
  Requests gainReads;
  for (const auto& r : reads())
    if (r.first == lorvex::REG_IcrGain) gainReads.push_back(r);
  // Lane 3's check, then the read-back of all four.
  EXPECT_EQ(gainReads, (Requests{{0x85, 12288}, {0x85, 0}, {0x85, 4096}, {0x85, 8192}, {0x85, 12288}}));

  // Puts a known "1.50 V" on the label, so that the end of the test can show that refused entries
  // left it alone.
  link.set(lorvex::REG_IcrVoa, 150);
  logic.updateVOA();
  link.log.clear();
  // Past the word, below zero, and with a decimal comma, which is not accepted in place of the
  // point.
  for (const char* refused : {"655.36", "-0.01", "1,5"}) {
    logic.setVOA(refused);
    EXPECT_EQ(shown().voaValid, false) << refused;
  }
  // A refused VOA entry causes no traffic at all, not even a read to refresh the label.
  EXPECT_TRUE(link.log.empty());
  EXPECT_EQ(shown().voaReading, "1.50 V");
}

TEST_F(IcrLogicTest, Voa115WritesHundredthsExactlyAndRefreshesTheReading) {
  boardHoldsWrites();
  // The board starts at a value other than 115, or the Set would find nothing to write.
  link.set(lorvex::REG_IcrVoa, 0);
  logic.setVOA("1.15");
  EXPECT_EQ(writes(), (Requests{{lorvex::REG_IcrVoa, 115}}));
  EXPECT_EQ(shown().voaValid, true);
  EXPECT_EQ(shown().voaReading, "1.15 V");

  // The board holds it now: pressing again writes nothing, but refreshes the reading.
  link.log.clear();
  // The text stays "1.15 V" on the second press, so the count of reports is what shows the
  // refresh.
  const int reports = shown().voaReadingReports;
  logic.setVOA("1.15");
  EXPECT_EQ(writes(), Requests{});
  EXPECT_EQ(shown().voaReadingReports, reports + 1);
}

}  // namespace
