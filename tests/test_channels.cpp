// The channel tables: every row is read by the measurement set of the boards that have
// it, every graph row and trace choice names a row of the set, and the rows' keys and
// names cannot be confused within a set. A name spelt wrong anywhere shows up here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedLink.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "measurement/Channels.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/GraphLogic.h"
#include "session/IcrLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace {

namespace channels = lorvex::channels;
namespace graph = lorvex::session::graph;
namespace keys = lorvex::keys;
using channels::Boards;
using channels::Channel;

// A measurement set with all it needs, fresh for each list of names. Members are initialised in
// the order declared below, whatever the constructor's list says: the folder, parameters and link
// must stay above the log and the set that are built from them.
struct Console {
  Console() : log(p, dir.path(), [](const std::string&) {}), m(link, p, log) {}
  lorvex::testing::TempDir dir;
  lorvex::Parameters p;
  lorvex::testing::ScriptedLink link{lorvex::testing::ScriptedLink::Unknown::ReadsZero};
  lorvex::Measurementlog log;
  lorvex::Measurements m;
};

// The names of the laser set for a laser of `type`, with or without the detail readings.
std::vector<std::string> laserSetNames(bool detail, const char* type) {
  Console con;
  // The switch is stored as the text "TRUE" or "FALSE", not as a bool. It and the device type must
  // be in place before the set is created, since they decide which rows it gets.
  con.p.Add_Parameter(keys::DETAILLOG, detail ? "TRUE" : "FALSE");
  con.p.Add_Parameter(keys::DeviceType, type);
  con.m.create_measurement();
  // The names come in the set's order, which the tests on the second and the last entry rely on.
  return con.m.names();
}

std::vector<std::string> icrSetNames() {
  Console con;
  con.m.create_ICR_measurement();
  return con.m.names();
}

std::vector<std::string> analogArraySetNames() {
  Console con;
  // The full number of channels, so that every row of the table can be expected in the set.
  con.p.Add_Parameter(keys::AAChannels, channels::kAnalogArrayChannels);
  con.m.create_AA_measurement();
  return con.m.names();
}

// An exact match with case respected, stricter than the set's own lookup, so a name that differs
// only in case is reported too.
bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string lower(std::string text) {
  // Passing a negative char to std::tolower is undefined, hence the step through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct NamedSet {
  const char* what;
  // Pointers to the table's rows, not copies, so the tests can check that a lookup returns the
  // very same row.
  std::vector<const Channel*> rows;
};

// The flags of laserSet are the detail readings and the LXTR700. Details appear in both variants
// because some detail rows belong to one laser type and not to the other.
std::vector<NamedSet> everySet() {
  return {
      {"laser", channels::laserSet(false, false)},
      {"laser with details", channels::laserSet(true, false)},
      {"LXTR700 with details", channels::laserSet(true, true)},
      {"ICR", channels::icrSet()},
      {"analog array", channels::analogArraySet(channels::kAnalogArrayChannels)},
  };
}

}  // namespace

TEST(ChannelTables, EveryRowIsReadByTheSetOfTheBoardsThatHaveIt) {
  for (const Channel& row : channels::laser()) {
    SCOPED_TRACE(row.name);
    const bool always = row.boards == Boards::All;
    // Works out which detail sets must hold the row. One marked DetailLogOther gives other = true
    // and lxtr = false, so it is looked for in the LXTR500's set alone; a DetailLog row is looked
    // for in both.
    const bool other = always || row.boards == Boards::DetailLog || row.boards == Boards::DetailLogOther;
    const bool lxtr = always || row.boards == Boards::DetailLog || row.boards == Boards::DetailLogLxtr700;
    EXPECT_TRUE(other || lxtr) << "a laser row on no laser";
    // Such a row must be there without the detail readings as well; the two checks below cover it
    // with them.
    if (always) {
      EXPECT_TRUE(holds(laserSetNames(false, "LXTR500"), row.name));
    }
    if (other) {
      EXPECT_TRUE(holds(laserSetNames(true, "LXTR500"), row.name));
    }
    if (lxtr) {
      EXPECT_TRUE(holds(laserSetNames(true, "LXTR700"), row.name));
    }
  }
  const auto icr = icrSetNames();
  for (const Channel& row : channels::icr()) EXPECT_TRUE(holds(icr, row.name)) << row.name;
  const auto array = analogArraySetNames();
  for (const Channel& row : channels::analogArray()) EXPECT_TRUE(holds(array, row.name)) << row.name;
  // The no-operation reading closes the ICR's and the array's sets; the laser's has it second.
  EXPECT_EQ(icr.back(), channels::nop().name);
  EXPECT_EQ(array.back(), channels::nop().name);
  const auto laser = laserSetNames(false, "LXTR700");
  // Stops the test before laser[1] would reach past a set that is too short.
  ASSERT_GE(laser.size(), 2u);
  EXPECT_EQ(laser[1], channels::nop().name);
}

TEST(ChannelTables, EveryGraphRowAndTraceChoiceIsAMeasurementOfItsSet) {
  // Taken without the detail readings, so a graph row that names a detail reading fails here.
  const auto laser = laserSetNames(false, "LXTR700");
  for (const auto& row : graph::laserConfiguration()) EXPECT_TRUE(holds(laser, row.measurement)) << row.measurement;
  const auto icr = icrSetNames();
  const auto icrRows = graph::icrConfiguration();
  ASSERT_EQ(icrRows.size(), channels::icr().size());
  // The loop below uses one index for three lists, so their equal lengths must be settled first.
  ASSERT_EQ(lorvex::session::icrTraceChoices().size(), icrRows.size());
  for (std::size_t i = 0; i < icrRows.size(); ++i) {
    const Channel& row = channels::icr()[i];
    EXPECT_TRUE(holds(icr, icrRows[i].measurement)) << icrRows[i].measurement;
    // The trace list and the graph's rows in the same order: a choice's index is the graph's row.
    EXPECT_EQ(icrRows[i].measurement, row.name) << i;
    EXPECT_EQ(lorvex::session::icrTraceChoices()[i], row.trace) << i;
  }
  const auto array = analogArraySetNames();
  // Every window of four that fits: with 24 channels the first channel runs from 0 to 20.
  for (int first = 0; first + 4 <= channels::kAnalogArrayChannels; ++first) {
    const auto rows = graph::analogArrayConfiguration(first);
    ASSERT_EQ(rows.size(), 4u) << first;
    for (const auto& row : rows) EXPECT_TRUE(holds(array, row.measurement)) << row.measurement;
  }
  // A window past the array's channels offers no row the set lacks.
  EXPECT_EQ(graph::analogArrayConfiguration(22).size(), 2u);
  EXPECT_TRUE(graph::analogArrayConfiguration(24).empty());
}

TEST(ChannelTables, KeysAndNamesAreUniqueWithinEachSet) {
  for (const auto& [what, rows] : everySet()) {
    std::set<std::string> seenKeys, seenNames;
    for (const Channel* row : rows) {
      EXPECT_FALSE(row->key.empty()) << what << ": " << row->name;
      // insert reports false in `second` when the key is already there, so a duplicate fails at
      // its second row, with the set and key in the message.
      EXPECT_TRUE(seenKeys.insert(row->key).second) << what << ": key " << row->key;
      // The set is looked up by name with case ignored.
      EXPECT_TRUE(seenNames.insert(lower(row->name)).second) << what << ": name " << row->name;
      // Compares addresses: the lookup must return this row and not another with equal contents.
      EXPECT_EQ(channels::find(rows, row->key), row) << what << ": " << row->key;
    }
    EXPECT_EQ(channels::find(rows, "no such key"), nullptr) << what;
  }
}

TEST(ChannelTables, GraphPositionsNumberEachFamilysGraphRowsOnce) {
  const struct {
    const char* what;
    std::span<const Channel> rows;
  } families[] = {{"laser", channels::laser()}, {"ICR", channels::icr()}, {"analog array", channels::analogArray()}};
  for (const auto& f : families) {
    std::vector<int> positions;
    for (const Channel& row : f.rows)
      if (row.graph) {
        positions.push_back(row.graph->position);
        // A row drawn in the graph needs both a label and a unit; the check fails if either is
        // empty.
        EXPECT_FALSE(row.label.empty() || row.unit.empty()) << f.what << ": " << row.name;
      }
    std::sort(positions.begin(), positions.end());
    // After sorting, the positions must read 0, 1, 2 and so on. A duplicate such as 0, 1, 1 fails
    // at the third place, and a gap such as 0, 2 at the second.
    for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], static_cast<int>(i)) << f.what;
  }
  // The ICR's and the array's rows stand in the graph's order.
  for (std::size_t i = 0; i < channels::icr().size(); ++i)
    EXPECT_EQ(channels::icr()[i].graph->position, static_cast<int>(i)) << channels::icr()[i].name;
  // The position is read without a check, so each row of this table must have a graph entry; its
  // position equals the channel number.
  for (const Channel& row : channels::analogArray()) EXPECT_EQ(row.graph->position, row.index) << row.name;
}

TEST(ChannelTables, TheBoardsNumberingFindsItsRow) {
  for (int ch = 0; ch < channels::kIcrPhotodiodes; ++ch) {
    const Channel& pd = channels::icrPhotodiode(ch);
    EXPECT_EQ(pd.index, ch);
    EXPECT_EQ(pd.reading.reg, lorvex::REG_IcrPdCurrent);
    // The board addresses photodiodes in steps: channel 2 is read with data 2 * ICR_CHANNEL_STEP,
    // unlike the array's powers below, which use the plain channel number.
    EXPECT_EQ(pd.reading.data, ch * lorvex::ICR_CHANNEL_STEP);
  }
  for (int lane = 0; lane < channels::kIcrLanes; ++lane) {
    const Channel& peak = channels::icrPeak(lane);
    const Channel& tia = channels::icrTiaCurrent(lane);
    EXPECT_EQ(peak.index, lane);
    EXPECT_EQ(tia.index, lane);
    EXPECT_EQ(peak.reading.reg, lorvex::REG_IcrPeak);
    EXPECT_EQ(tia.reading.reg, lorvex::REG_IcrTiaCurrent);
    // Both rows of a lane carry the lane's name.
    EXPECT_EQ(peak.shortName, channels::icrLaneName(lane));
    EXPECT_EQ(tia.shortName, channels::icrLaneName(lane));
  }
  for (int ch = 0; ch < channels::kAnalogArrayChannels; ++ch) {
    EXPECT_EQ(channels::analogArrayPower(ch).index, ch);
    EXPECT_EQ(channels::analogArrayPower(ch).reading.data, ch);
  }
  // A number outside the family is a programming fault, not a row.
  EXPECT_THROW(channels::icrPhotodiode(channels::kIcrPhotodiodes), std::out_of_range);
  // The lower end is covered here; the other three calls ask for the first number past the end.
  EXPECT_THROW(channels::icrPeak(-1), std::out_of_range);
  EXPECT_THROW(channels::icrTiaCurrent(channels::kIcrLanes), std::out_of_range);
  EXPECT_THROW(channels::analogArrayPower(channels::kAnalogArrayChannels), std::out_of_range);
}

TEST(ChannelTables, TheArraysSetFollowsAAChannelsWithinTheTable) {
  const struct {
    long long channels;
    std::size_t powers;
  } cases[] = {{0, 0}, {-3, 0}, {8, 8}, {24, 24}, {30, 24}};
  for (const auto& c : cases) {
    const auto set = channels::analogArraySet(c.channels);
    // The extra row is the no-operation reading, present even with no channels: 30 gives 24 + 1 =
    // 25 rows and -3 gives 1.
    ASSERT_EQ(set.size(), c.powers + 1) << c.channels;
    EXPECT_EQ(set.back(), &channels::nop()) << c.channels;
  }
}
