#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ScriptedLink.h"
#include "TempDir.h"
#include "link/ITLAConstants.h"
#include "link/RegisterLink.h"
#include "measurement/Channels.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using lorvex::Measurementlog;
using lorvex::Measurements;
using lorvex::Parameters;
using lorvex::REG_AaPower;
using lorvex::REG_Currents;
using lorvex::REG_IcrPdCurrent;
using lorvex::REG_IcrPeak;
using lorvex::REG_IcrTiaCurrent;
using lorvex::REG_Nop;
using lorvex::REG_Oop;
using lorvex::REG_Ssweepoffset;
using lorvex::REG_Temps;
using lorvex::Reply;
using lorvex::testITLA;
using namespace lorvex::testing;

namespace {

// The string is built from a range, so zero bytes such as the first of 0x00 0x64 are kept; a C
// string would end there.
Reply bytes(std::initializer_list<unsigned char> b) { return Reply::bytes(std::string(b.begin(), b.end())); }

struct Console {
  Console() : log(p, dir.path(), [](const std::string&) {}), m(link, p, log) {}
  // Runs whole cycles; returns how many rows they completed.
  int cycles(int n) {
    int rows = 0;
    // The size is taken once at the start of each cycle. With an unchanged set, n cycles give n
    // rows even when the first call lands in the middle of a row.
    for (int i = 0; i < n; ++i)
      for (std::size_t k = 0, size = m.size(); k < size; ++k) rows += m.next_measurement();
    return rows;
  }
  // Newest entry of a series in the log. An unknown name, no points or an empty newest entry gives
  // -12345.0, so a value that was never stored cannot pass for a real reading of 0.
  double value(const std::string& name) {
    const auto w = log.GetData(std::nullopt, std::nullopt, name);
    return w && !w->second.empty() && w->second.back() ? *w->second.back() : -12345.0;
  }

  TempDir dir;
  Parameters p;
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};  // a polled value nobody set reads 0
  Measurementlog log;
  Measurements m;
};

// The laser set's reading with `key`, as the other lasers or the LXTR700 read it.
testITLA laserReading(std::string_view key, bool lxtr700 = false) {
  const lorvex::channels::Channel* row = lorvex::channels::find(lorvex::channels::laserSet(true, lxtr700), key);
  if (!row) {
    ADD_FAILURE() << "no laser reading " << key;
    return testITLA();
  }
  return lorvex::channelReading(*row);
}

testITLA answered(testITLA t, Reply r, int status = lorvex::ITLA_NOERROR) {
  t.setResult(std::move(r), status);
  return t;
}

}  // namespace

TEST(testITLA, ResultScalesSignsAndClamps) {
  using namespace lorvex;
  struct Case {
    const char* what;
    testITLA m;
    double expected;
  } cases[] = {
      {"power -10 dBm", answered(laserReading("power"), Reply::number(64536)), -10.0},
      {"power below its floor", answered(laserReading("power"), Reply::number(61440)), -20.0},
      {"power positive", answered(laserReading("power"), Reply::number(1000)), 10.0},
      {"signed top of range", answered(registerread(1, 0, 1, "s").Signed(true), Reply::number(32767)), 32767.0},
      {"signed wraps above it", answered(registerread(1, 0, 1, "s").Signed(true), Reply::number(32768)), -32768.0},
      {"unsigned keeps the high range", answered(registerread(1, 0, 0.5, "u"), Reply::number(40000)), 20000.0},
      {"unsigned just below the sentinels", answered(registerread(1, 0, 1, "u"), Reply::number(65534)), 65534.0},
      // A reply with status OK brought the word 0xFFFF: the device's -0.01 dBm, not the router's failure.
      {"power -0.01 dBm", answered(laserReading("power"), Reply::number(0xFFFF)), -0.01},
      {"ceiling", answered(registerread(1, 0, 1, "u").Max(100.0), Reply::number(200)), 100.0},
      {"gain current word 1", answered(laserReading("gaincurrent"), bytes({0x00, 0x64, 0x03, 0xE8})), 100.0},
      {"TEC current word 0", answered(laserReading("TECcurrent"), bytes({0x00, 0x64, 0x03, 0xE8})), 10.0},
      {"signed AEA word", answered(laserReading("lasertemp"), bytes({0xFF, 0xFF, 0x00, 0x01})), -0.01},
      {"AEA string behind a chassis", answered(laserReading("lasertemp"), bytes({0x09, 0xC4}), ITLA_AEERROR), 25.0},
      {"AEA word past a short answer", answered(laserReading("ambienttemp"), bytes({0x12, 0x34})), 0.0},
      {"AEA with a number", answered(laserReading("gaincurrent"), Reply::number(500)), 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.m.answered()) << c.what;
    EXPECT_NEAR(c.m.Result(), c.expected, 1e-9) << c.what;
  }
}

// A request that got no answer is no reading: not 0, not the sentinel scaled.
TEST(testITLA, ARequestWithoutAnAnswerIsNoReading) {
  using namespace lorvex;
  struct Case {
    const char* what;
    testITLA m;
  } cases[] = {
      {"signed no answer", answered(laserReading("power"), Reply::number(kNoAnswer))},
      {"signed transport error", answered(laserReading("power"), Reply::number(kTransportError), ITLA_CPERROR)},
      {"unsigned no answer", answered(laserReading("NOP"), Reply::number(kNoAnswer))},
      {"unsigned transport error",
       answered(registerread(1, 0, 0.01, "u"), Reply::number(kTransportError), ITLA_CPERROR)},
      {"no link: no value", answered(laserReading("power"), Reply::none())},
      {"no value with a floor", answered(registerread(1, 0, 1, "u").Min(5.0), Reply::none())},
      {"text on a plain register", answered(registerread(1, 0, 1, "u").Min(-3.0).Max(-1.0), Reply::text("OK"))},
      {"AEA no answer", answered(laserReading("gaincurrent"), Reply::number(kNoAnswer))},
      {"AEA transport error", answered(laserReading("lasertemp"), Reply::number(kTransportError), ITLA_CPERROR)},
      {"AEA no value", answered(laserReading("gaincurrent"), Reply::none())},
      // The string fetch stopped at a read without an answer, whose bytes were filled with zeros.
      {"AEA string cut short", answered(laserReading("ambienttemp"), bytes({0x09, 0xC4, 0x00, 0x00}), ITLA_CPERROR)},
      {"AEA string garbled", answered(laserReading("ambienttemp"), bytes({0x09, 0xC4, 0x12, 0x34}), ITLA_CSERROR)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.m.answered()) << c.what;
    EXPECT_TRUE(std::isnan(c.m.Result())) << c.what << ": " << c.m.Result();
    EXPECT_TRUE(c.m.asked()) << c.what;
  }
}

// A reading not asked for yet has no answer either: not its floor, not 0.
TEST(testITLA, AFreshReadingIsNoReadingAndNotAskedYet) {
  using namespace lorvex;
  for (const testITLA& fresh : {registerread(1, 0, 1, "u").Min(2.0), laserReading("gaincurrent")}) {
    EXPECT_FALSE(fresh.asked()) << fresh.Name();
    EXPECT_FALSE(fresh.answered()) << fresh.Name();
    EXPECT_TRUE(std::isnan(fresh.Result())) << fresh.Name();
  }
}

TEST(testITLA, RunReadsItsRegisterAndData) {
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};  // a polled value nobody set reads 0
  link.setFor(REG_IcrPdCurrent, 8192, Reply::number(1234));
  auto m = lorvex::channelReading(lorvex::channels::icrPhotodiode(2));
  m.Run(link);
  EXPECT_EQ(link.requested(), (std::vector<std::pair<int, int>>{{REG_IcrPdCurrent, 8192}}));
  EXPECT_NEAR(m.Result(), 1.234, 1e-12);
}

TEST(testITLA, NamedReadings) {
  using namespace lorvex;
  struct Case {
    testITLA m;
    const char* name;
    int reg, data;
    double modifier;
    bool isSigned, aea;
    int word;
    double min;
  } cases[] = {
      {laserReading("power"), "power(dBm)", REG_Oop, 0, 0.01, true, false, 0, -20.0},
      {laserReading("NOP"), "NOP", REG_Nop, 0, 1.0, false, false, 0, -1e9},
      {laserReading("gaincurrent"), "gaincurrent(mA)", REG_Currents, 0, 0.1, true, true, 1, -1e9},
      {laserReading("TECcurrent"), "TECcurrent(mA)", REG_Currents, 0, 0.1, true, true, 0, -1e9},
      {laserReading("lasertemp"), "lasertemp(C)", REG_Temps, 0, 0.01, true, true, 0, -1e9},
      {laserReading("ambienttemp"), "ambienttemp(C)", REG_Temps, 0, 0.01, true, true, 1, -1e9},
      {laserReading("F1Resistance"), "Filter1dT", REG_Debug, 10240, 0.001, true, false, 0, -1e9},
      {laserReading("F1Resistance", true), "Filter1R", REG_Debug, 8448, 0.01, true, false, 0, -1e9},
      {laserReading("F2Resistance"), "Filter2dT", REG_Debug, 10241, 0.001, true, false, 0, -1e9},
      {laserReading("F2Resistance", true), "Filter2R", REG_Debug, 8449, 0.01, true, false, 0, -1e9},
      {laserReading("SiBResistance"), "Filter3T", REG_Debug, 8195, 0.01, false, false, 0, -1e9},
      {laserReading("SiBResistance", true), "Filter3R", REG_Debug, 8194, 0.01, false, false, 0, -1e9},
      {laserReading("F1Power"), "Filter1Power", REG_Debug, 12288, 0.00001, false, false, 0, -1e9},
      {laserReading("F1Power", true), "Filter1Power", REG_Debug, 12289, 0.00001, false, false, 0, -1e9},
      {laserReading("F2Power"), "Filter2Power", REG_Debug, 12289, 0.00001, false, false, 0, -1e9},
      {laserReading("F2Power", true), "Filter2Power", REG_Debug, 12290, 0.00001, false, false, 0, -1e9},
      {laserReading("SiBPower"), "Filter3Temp", REG_Debug, 12290, 0.001, false, false, 0, -1e9},
      {laserReading("SiBPower", true), "Filter3Power", REG_Debug, 12292, 0.00001, false, false, 0, -1e9},
      {laserReading("TuneState"), "TuneState", REG_Debug, 20480, 1.0, false, false, 0, -1e9},
      {laserReading("TuneState", true), "TuneState", REG_Debug, 20480, 1.0, false, false, 0, -1e9},
      {channelReading(channels::icrPhotodiode(8)), "photodiode_Cath(mA)", REG_IcrPdCurrent, 32768, 0.001, false, false,
       0, 0.0},
      {channelReading(channels::icrPeak(3)), "peak_YQ(V)", REG_IcrPeak, 12288, 0.001, false, false, 0, 0.0},
      {channelReading(channels::icrTiaCurrent(3)), "TIAcurrent_YQ(mA)", REG_IcrTiaCurrent, 3, 0.01, false, false, 0,
       0.0},
      {channelReading(channels::analogArrayPower(23)), "power_23(dBm)", REG_AaPower, 23, 0.01, true, false, 0, -50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.m.Name(), c.name);
    EXPECT_EQ(c.m.Register(), c.reg);
    EXPECT_EQ(c.m.Data(), c.data);
    EXPECT_DOUBLE_EQ(c.m.Modifier(), c.modifier);
    EXPECT_EQ(c.m.Signed(), c.isSigned);
    EXPECT_EQ(c.m.AEA(), c.aea);
    EXPECT_EQ(c.m.AEAcount(), c.word);
    EXPECT_DOUBLE_EQ(c.m.Min(), c.min);
    EXPECT_DOUBLE_EQ(c.m.Max(), 1e9);
  }
}

// Detail readings are added only when DETAILLOG is the text TRUE in capitals; True and the boolean
// true leave the six basic readings. The device type then chooses the variant, again by exact
// case: lxtr700 gets the same list as LXTR500.
TEST(Measurements, LaserSetAndItsDetailReadings) {
  const std::vector<std::string> laser = {"power(dBm)",     "NOP",          "gaincurrent(mA)",
                                          "TECcurrent(mA)", "lasertemp(C)", "ambienttemp(C)"};
  std::vector<std::string> others = laser, lxtr = laser;
  for (const char* n :
       {"Filter1dT", "Filter2dT", "Filter3T", "Filter1Power", "Filter2Power", "Filter3Temp", "TuneState"})
    others.push_back(n);
  for (const char* n :
       {"Filter1R", "Filter2R", "Filter3R", "Filter1Power", "Filter2Power", "Filter3Power", "TuneState"})
    lxtr.push_back(n);
  struct Case {
    lorvex::Value detail;
    const char* type;
    const std::vector<std::string>& names;
  } cases[] = {
      {lorvex::Value(), "LXTR700", laser}, {"True", "LXTR700", laser},  {true, "LXTR700", laser},
      {"TRUE", "LXTR700", lxtr},           {"TRUE", "LXTR500", others}, {"TRUE", "lxtr700", others},
  };
  for (const auto& c : cases) {
    Console con;
    con.p.Add_Parameter(lorvex::keys::DETAILLOG, c.detail);
    con.p.Add_Parameter(lorvex::keys::DeviceType, c.type);
    con.m.create_measurement();
    EXPECT_EQ(con.m.names(), c.names) << c.detail.toString() << " " << c.type;
  }
}

TEST(Measurements, CreatingStoresMessageAndSessionClock) {
  struct Case {
    void (Measurements::*create)();
    const char* message;
  } cases[] = {
      {&Measurements::create_measurement, "Creating measurement interface"},
      {&Measurements::create_ICR_measurement, "Creating measurement interface for ICR"},
      {&Measurements::create_AA_measurement, "Creating measurement interface for analog array"},
  };
  for (const auto& c : cases) {
    Console con;
    // Added first so that the last check can show that a create call replaces the set rather than
    // adding to it.
    con.m.add_measurement(1, 0, 1, "stale");
    (con.m.*c.create)();
    Parameters expected;
    expected.Add_Parameter(lorvex::keys::Message, c.message);
    EXPECT_EQ(con.p.Get_Parameter(lorvex::keys::Message), expected.Get_Parameter(lorvex::keys::Message));
    const auto session = con.p.Get_Parameter(lorvex::keys::sessiontime);
    const auto run = con.p.Get_Parameter(lorvex::keys::runtime);
    ASSERT_TRUE(session.isReal() && run.isReal()) << c.message;
    EXPECT_GE(*run.asNumber(), *session.asNumber());
    EXPECT_FALSE(con.m.exists("stale")) << c.message;
  }
}

TEST(Measurements, ICRSetReadsItsRegistersInOrder) {
  Console con;
  con.m.create_ICR_measurement();
  const std::vector<std::string> names = {"photodiode_XIn(mA)", "photodiode_XIp(mA)", "photodiode_XQn(mA)",
                                          "photodiode_XQp(mA)", "photodiode_YIn(mA)", "photodiode_YIp(mA)",
                                          "photodiode_YQn(mA)", "photodiode_YQp(mA)", "photodiode_Cath(mA)",
                                          "peak_XI(V)",         "peak_XQ(V)",         "peak_YI(V)",
                                          "peak_YQ(V)",         "TIAcurrent_XI(mA)",  "TIAcurrent_XQ(mA)",
                                          "TIAcurrent_YI(mA)",  "TIAcurrent_YQ(mA)",  "NOP"};
  EXPECT_EQ(con.m.names(), names);
  std::vector<std::pair<int, int>> expected;
  for (int ch = 0; ch < 9; ++ch) expected.emplace_back(REG_IcrPdCurrent, ch * 4096);
  for (int ch = 0; ch < 4; ++ch) expected.emplace_back(REG_IcrPeak, ch * 4096);
  for (int ch = 0; ch < 4; ++ch) expected.emplace_back(REG_IcrTiaCurrent, ch);
  expected.emplace_back(REG_Nop, 0);
  EXPECT_EQ(con.cycles(1), 1);
  EXPECT_EQ(con.link.requested(), expected);
}

TEST(Measurements, AnalogArraySetFollowsAAChannels) {
  Console con;
  // The channel count decides the set when it is created, so it is stored first; 24 channels and
  // NOP give 25 names.
  con.p.Add_Parameter(lorvex::keys::AAChannels, 24);
  con.link.setFor(REG_AaPower, 5, Reply::number(65036));   // -5.00 dBm
  con.link.setFor(REG_AaPower, 23, Reply::number(60000));  // below the floor
  con.m.create_AA_measurement();
  const auto names = con.m.names();
  ASSERT_EQ(names.size(), 25u);
  for (int ch = 0; ch < 24; ++ch) EXPECT_EQ(names[ch], "power_" + std::to_string(ch) + "(dBm)");
  EXPECT_EQ(names.back(), "NOP");
  EXPECT_EQ(con.cycles(1), 1);
  for (int ch = 0; ch < 24; ++ch) EXPECT_EQ(con.link.requested()[ch], std::make_pair(REG_AaPower, ch));
  EXPECT_NEAR(con.m.latest("power_5(dBm)"), -5.0, 1e-9);
  EXPECT_NEAR(con.m.latest("power_23(dBm)"), -50.0, 1e-9);
}

TEST(Measurements, LookupByName) {
  Console con;
  con.link.setFor(REG_Oop, 0, Reply::number(64536));
  con.m.create_measurement();
  con.m.add_measurement(REG_Ssweepoffset, 0, 1, "SweepOffset");
  con.cycles(1);
  EXPECT_NEAR(con.m.latest("POWER(DBM)"), -10.0, 1e-9);
  // A name the set does not hold is no reading: NaN, never a 0 that passes for one.
  EXPECT_TRUE(std::isnan(con.m.latest("missing")));
  EXPECT_TRUE(std::isnan(con.m.latest(lorvex::channels::icrPeak(0))));
  EXPECT_TRUE(con.m.exists("SweepOffset"));
  EXPECT_FALSE(con.m.exists("sweepoffset"));
}

// Before its first poll a reading has nothing to show; once polled it is latest()'s
// value, a missed answer included.
TEST(Measurements, AReadingShowsNothingUntilItsFirstPoll) {
  Console con;
  con.link.setFor(REG_Oop, 0, Reply::number(64536));
  con.link.setFor(REG_Nop, 0, Reply::none());
  con.m.create_measurement();
  EXPECT_EQ(con.m.reading("POWER(DBM)"), std::nullopt);
  EXPECT_TRUE(std::isnan(con.m.latest("POWER(DBM)")));
  con.cycles(1);
  EXPECT_NEAR(con.m.reading("POWER(DBM)").value_or(0), -10.0, 1e-9);
  const std::optional<double> nop = con.m.reading("NOP");
  ASSERT_TRUE(nop.has_value());
  EXPECT_TRUE(std::isnan(*nop)) << "a poll without an answer: no reply";
  // A name the set does not hold is no reading, as for latest().
  const std::optional<double> missing = con.m.reading("missing");
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(std::isnan(*missing));
  // A new set has been asked nothing.
  con.m.create_measurement();
  EXPECT_EQ(con.m.reading("POWER(DBM)"), std::nullopt);
}

TEST(Measurements, OneCycleLandsOneRowWithRuntimeFirst) {
  Console con;
  con.link.setFor(REG_Oop, 0, Reply::number(64536));
  con.link.setFor(REG_Currents, 0, bytes({0x00, 0x64, 0x03, 0xE8}));
  con.link.setFor(REG_Temps, 0, bytes({0x09, 0xC4, 0x0B, 0xB8}));
  con.m.create_measurement();
  std::vector<bool> completed;
  // One call reads one register; the sixth and last completes the row, so only it returns true.
  for (int i = 0; i < 6; ++i) completed.push_back(con.m.next_measurement());
  EXPECT_EQ(completed, (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(con.log.pointCount(), 1u);
  EXPECT_EQ(con.log.names(), (std::vector<std::string>{"Runtime", "power(dBm)", "NOP", "gaincurrent(mA)",
                                                       "TECcurrent(mA)", "lasertemp(C)", "ambienttemp(C)"}));
  EXPECT_GE(con.value("Runtime"), 0.0);
  EXPECT_NEAR(con.value("power(dBm)"), -10.0, 1e-9);
  // Both currents come from the same four bytes: word 1 is 0x03E8 = 1000, giving 100.0 mA, and
  // word 0 is 0x0064 = 100, giving 10.0. The temperatures are 0x09C4 = 2500 and 0x0BB8 = 3000,
  // scaled by 0.01 to 25.0 and 30.0.
  EXPECT_NEAR(con.value("gaincurrent(mA)"), 100.0, 1e-9);
  EXPECT_NEAR(con.value("TECcurrent(mA)"), 10.0, 1e-9);
  EXPECT_NEAR(con.value("lasertemp(C)"), 25.0, 1e-9);
  EXPECT_NEAR(con.value("ambienttemp(C)"), 30.0, 1e-9);
  // The next cycle starts again at the first register.
  con.link.log.clear();
  EXPECT_FALSE(con.m.next_measurement());
  EXPECT_EQ(con.link.requested().front(), std::make_pair(REG_Oop, 0));
}

TEST(Measurements, MeasurementAddedMidCycleJoinsThatRow) {
  Console con;
  con.link.setFor(REG_Ssweepoffset, 7, Reply::number(42));
  con.m.create_measurement();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(con.m.next_measurement());
  // The end of the cycle is judged by the current size: the set grows from 6 to 7 after three
  // reads, so the sixth call returns false and the seventh completes the row.
  con.m.add_measurement(REG_Ssweepoffset, 7, 0.5, "SweepOffset");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(con.m.next_measurement());
  EXPECT_TRUE(con.m.next_measurement());
  EXPECT_EQ(con.log.pointCount(), 1u);
  EXPECT_EQ(con.log.names().back(), "SweepOffset");
  EXPECT_NEAR(con.value("SweepOffset"), 21.0, 1e-9);
}

TEST(Measurements, EmptySetReadsNothing) {
  Console con;
  EXPECT_FALSE(con.m.next_measurement());
  EXPECT_TRUE(con.link.requested().empty());
  EXPECT_EQ(con.log.pointCount(), 0u);
}

TEST(Measurements, SetIsFreeDuringARequestAndAReplacedSetDropsTheReading) {
  Console con;
  con.link.setFor(REG_Oop, 0, Reply::number(1000));
  con.m.create_measurement();
  double seen = -1;
  con.link.duringRequest = [&] {
    // Would block forever if the set were locked across the request.
    seen = con.m.latest("NOP");
    con.m.create_ICR_measurement();
  };
  EXPECT_FALSE(con.m.next_measurement());
  EXPECT_TRUE(std::isnan(seen)) << "nothing answered yet: " << seen;
  con.link.duringRequest = nullptr;
  // The power reading did not land in the new set, whose cycle starts at its first register.
  EXPECT_EQ(con.m.reading("photodiode_XIn(mA)"), std::nullopt);
  con.link.log.clear();
  con.m.next_measurement();
  EXPECT_EQ(con.link.requested().front(), std::make_pair(REG_IcrPdCurrent, 0));
  EXPECT_EQ(con.cycles(1), 1);
  EXPECT_EQ(con.log.names().size(), 19u);
}

// The device is unplugged in the middle of a cycle: what it did not send is neither
// shown nor stored nor logged as a reading, and the rows it answers again are as before.
TEST(Measurements, ADeviceThatStopsAnsweringLeavesNoReadingsNotZeros) {
  Console con;
  con.p.Add_Parameter(lorvex::keys::Serial, "SN1");
  con.p.Add_Parameter(lorvex::keys::TimeStamp, "T");
  con.link.setFor(REG_Oop, 0, Reply::number(1350));
  con.link.setFor(REG_Currents, 0, bytes({0x00, 0x64, 0x03, 0xE8}));
  con.link.setFor(REG_Temps, 0, bytes({0x09, 0xC4, 0x0B, 0xB8}));
  bool silent = false;
  const auto table = con.link.readsByData;
  con.link.onRead = [&](int reg, int data) -> ScriptedLink::Answer {
    if (silent) return {Reply::number(lorvex::kNoAnswer), lorvex::ITLA_CPERROR};
    const auto it = table.find({reg, data});
    return it != table.end() ? it->second : ScriptedLink::Answer{};
  };
  con.log.AllowLog();
  con.m.create_measurement();
  EXPECT_EQ(con.cycles(1), 1);
  // Power, NOP and the currents answer; then the device falls silent.
  for (int i = 0; i < 4; ++i) con.m.next_measurement();
  silent = true;
  con.m.next_measurement();
  EXPECT_TRUE(con.m.next_measurement());
  EXPECT_NEAR(con.m.latest("power(dBm)"), 13.5, 1e-9);
  EXPECT_TRUE(std::isnan(con.m.latest("lasertemp(C)")));
  EXPECT_TRUE(std::isnan(con.m.latest("AMBIENTTEMP(C)")));
  EXPECT_TRUE(std::isnan(con.m.latest("missing")));  // a name the set does not hold is no reading either
  EXPECT_EQ(con.cycles(1), 1);
  EXPECT_TRUE(std::isnan(con.m.latest("power(dBm)")));
  silent = false;
  EXPECT_EQ(con.cycles(1), 1);

  using Entries = Measurementlog::Entries;
  const auto series = [&](const std::string& name) {
    return con.log.GetData(std::nullopt, std::nullopt, name)->second;
  };
  EXPECT_EQ(series("power(dBm)"), (Entries{13.5, 13.5, std::nullopt, 13.5}));
  EXPECT_EQ(series("lasertemp(C)"), (Entries{25.0, std::nullopt, std::nullopt, 25.0}));
  for (const auto& v : series("Runtime")) EXPECT_TRUE(v.has_value());

  con.log.flush();
  const std::string text = lorvex::testing::readFile(con.log.filePath());
  std::vector<std::string> lines;
  for (std::size_t start = 1, end; start <= text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  const auto tail = [](const std::string& line) { return line.substr(line.find(" power(dBm) = ")); };
  EXPECT_EQ(tail(lines[0]),
            " power(dBm) = 13.500 NOP = 0.000 gaincurrent(mA) = 100.000 TECcurrent(mA) = 10.000 "
            "lasertemp(C) = 25.000 ambienttemp(C) = 30.000 ");
  EXPECT_EQ(tail(lines[1]),
            " power(dBm) = 13.500 NOP = 0.000 gaincurrent(mA) = 100.000 TECcurrent(mA) = 10.000 "
            "lasertemp(C) = nan ambienttemp(C) = nan ");
  EXPECT_EQ(tail(lines[2]),
            " power(dBm) = nan NOP = nan gaincurrent(mA) = nan TECcurrent(mA) = nan lasertemp(C) = nan "
            "ambienttemp(C) = nan ");
  EXPECT_EQ(tail(lines[3]), tail(lines[0]));
}

// The string of a two-word reading was cut short by a read without an answer: the
// link filled that read's bytes with zeros, which the device never sent.
TEST(Measurements, AStringCutShortIsNoReading) {
  Console con;
  con.link.readsByData[{REG_Temps, 0}] = {bytes({0x09, 0xC4, 0x00, 0x00}), lorvex::ITLA_CPERROR};
  con.m.create_measurement();
  EXPECT_EQ(con.cycles(1), 1);
  EXPECT_TRUE(std::isnan(con.m.latest("ambienttemp(C)")));
  EXPECT_TRUE(std::isnan(con.m.latest("lasertemp(C)")));
  EXPECT_EQ(con.value("ambienttemp(C)"), -12345.0);  // an empty entry
}
