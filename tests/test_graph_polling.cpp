// The Graph tab's polling state without a window: the flags other tabs set, served in
// order by one pass; when readings are taken; the reset's time zero; the rows the
// radio buttons show; and the polling thread's start and end.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedLink.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/GraphLogic.h"
#include "session/GraphPolling.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/ShutdownEnding.h"
#include "state/ThreadRegistry.h"
#include "state/WorkerGroup.h"

using namespace lorvex::session::graph;
using lorvex::Measurementlog;
using lorvex::session::GraphPolling;
using lorvex::testing::ScriptedLink;
namespace keys = lorvex::keys;

namespace {

class GraphPollingTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  lorvex::Parameters p;
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  Measurementlog series{p, dir.path(), [](const std::string&) {}};
  lorvex::Measurements measurements{link, p, series};
  lorvex::ThreadRegistry threads;
  lorvex::WorkerGroup workers{threads, lorvex::shutdownEnding(p)};
  std::unique_ptr<GraphPolling> polling = std::make_unique<GraphPolling>(p, measurements, series, workers);

  void SetUp() override {
    lorvex::session::addStartupParameters(p);
    p.Add_Parameter(keys::SHUTDOWN, true);  // start_measurement then starts no thread
    p.Add_Parameter(keys::DoNotTest, false);
    p.Add_Parameter(keys::DeviceType, "LXTR700");
  }
};

TEST_F(GraphPollingTest, FlagsAreServedInOrderAndCleared) {
  polling->start_measurement();
  EXPECT_TRUE(polling->collectData());

  p.Add_Parameter(keys::STOPMEASUREMENT, true);
  EXPECT_TRUE(polling->pollStep());
  EXPECT_FALSE(polling->collectData());
  EXPECT_FALSE(p.Get_Parameter(keys::STOPMEASUREMENT).isTrue());

  // A reset and a start together: served in one pass, which hands over to a new thread.
  series.AddData(5.0, {{"power(dBm)", 1.0}});
  series.AddData(6.0, {{"power(dBm)", 2.0}});
  p.Add_Parameter(keys::RESETGRAPH, true);
  p.Add_Parameter(keys::STARTMEASUREMENT, true);
  EXPECT_FALSE(polling->pollStep());
  EXPECT_TRUE(polling->collectData());
  EXPECT_FALSE(p.Get_Parameter(keys::RESETGRAPH).isTrue());
  EXPECT_FALSE(p.Get_Parameter(keys::STARTMEASUREMENT).isTrue());
  EXPECT_EQ(series.pointCount(), 0u);
  EXPECT_EQ(polling->resettime(), 0.0);
  EXPECT_TRUE(p.Get_Parameter(keys::Interupts).isTrue());
}

TEST_F(GraphPollingTest, PollingReadsOnlyWhenAllowed) {
  struct Case {
    bool interupts, doNotTest, stopped, reads;
  } cases[] = {
      {true, false, false, true}, {false, false, false, false}, {true, true, false, false}, {true, false, true, false}};
  for (const auto& c : cases) {
    measurements.create_measurement();
    polling->start_measurement();
    p.Add_Parameter(keys::Interupts, c.interupts);
    p.Add_Parameter(keys::DoNotTest, c.doNotTest);
    p.Add_Parameter(keys::STOPMEASUREMENT, c.stopped);
    // The laser set completes one row in six reads.
    for (int i = 0; i < 6; ++i) polling->pollStep();
    EXPECT_EQ(series.pointCount() > 0, c.reads) << c.interupts << c.doNotTest << c.stopped;
    series.Clear(true);
  }
}

TEST_F(GraphPollingTest, ResetKeepsTheNewestPointAsTimeZero) {
  series.AddData(5.0, {{"power(dBm)", 1.0}});
  series.AddData(6.5, {{"power(dBm)", 2.0}});
  polling->resetgraph(false);
  EXPECT_EQ(series.pointCount(), 1u);
  EXPECT_EQ(polling->resettime(), 6.5);
  polling->resetgraph(true);
  EXPECT_EQ(polling->resettime(), 0.0);
}

TEST_F(GraphPollingTest, IcrRowChosenOnItsTabMovesTheRadioButtons) {
  p.Add_Parameter(keys::DeviceType, "ICR");
  measurements.create_ICR_measurement();
  polling->Set_config(0, 13);
  auto d = polling->computeDisplay();
  EXPECT_EQ(d.start, 13);
  EXPECT_EQ(d.labels[0], "TIA Current XI");
  EXPECT_EQ(d.values[3], 16);
  EXPECT_EQ(d.drawn, 13);
  EXPECT_EQ(d.texts[0], "");  // a set not polled yet: nothing was asked, so nothing shows

  polling->setSelected(0);
  d = polling->computeDisplay();
  EXPECT_EQ(d.start, 0);
  polling->Set_config(0, 16);
  d = polling->computeDisplay();
  EXPECT_EQ(d.start, 13);
  EXPECT_EQ(polling->getParameterName().measurement, "TIAcurrent_YQ(mA)");
}

TEST_F(GraphPollingTest, TheSelectionSurvivesARestart) {
  polling->setSelected(2);
  p.Add_Parameter(keys::STARTMEASUREMENT, true);
  polling->pollStep();
  EXPECT_EQ(polling->selected(), 2);
  EXPECT_EQ(polling->getParameterName().measurement, "lasertemp(C)");

  // An ICR row beyond the laser's four rows draws the last laser row.
  polling->setSelected(9);
  const auto d = polling->computeDisplay();
  EXPECT_EQ(d.start, 0);
  EXPECT_EQ(d.drawn, 3);
}

TEST_F(GraphPollingTest, DisplayShowsLatestValuesAndTheSelectedSeries) {
  link.set(lorvex::REG_Oop, 1025);  // 10.25 dBm
  measurements.create_measurement();
  polling->start_measurement();
  for (int i = 0; i < 6; ++i) polling->pollStep();
  const auto d = polling->computeDisplay();
  EXPECT_EQ(d.labels[0], "Output power");
  EXPECT_EQ(d.texts[0], "10.25 dBm");
  ASSERT_EQ(d.frame.points.size(), 1u);
  EXPECT_EQ(d.frame.points[0].second, 10.25);
  EXPECT_EQ(*d.frame.y, (AxisRange{8.5, 12.0}));

  polling->setLookBack(0);
  EXPECT_EQ(polling->getlookbacktime(), std::make_pair(60.0, 10.0));
  const auto name = polling->getParameterName();
  EXPECT_EQ(name.measurement, "power(dBm)");
  EXPECT_EQ(name.span, 3);
  EXPECT_EQ(name.step, 0.5);
  EXPECT_EQ(name.lowest, -20);
  EXPECT_EQ(name.highest, 20);
}

// The device stops answering and comes back: the labels say that no answer came, and
// the drawn line breaks over the rows without a reading instead of dropping to 0.
TEST_F(GraphPollingTest, ADeviceThatStopsAnsweringShowsNoReplyAndAGap) {
  bool silent = false;
  link.onRead = [&](int reg, int) -> ScriptedLink::Answer {
    if (silent) return {lorvex::Reply::number(lorvex::kNoAnswer), lorvex::ITLA_CPERROR};
    return {lorvex::Reply::number(reg == lorvex::REG_Oop ? 1025 : 0), lorvex::ITLA_NOERROR};
  };
  measurements.create_measurement();
  polling->start_measurement();
  const auto cycle = [&] {
    for (int i = 0; i < 6; ++i) polling->pollStep();
  };
  cycle();
  silent = true;
  cycle();
  auto d = polling->computeDisplay();
  for (const auto& text : d.texts) EXPECT_EQ(text, "no reply");
  EXPECT_EQ(d.frame.points.size(), 1u);
  silent = false;
  cycle();
  d = polling->computeDisplay();
  EXPECT_EQ(d.texts[0], "10.25 dBm");
  ASSERT_EQ(d.frame.points.size(), 2u);
  for (const auto& [t, v] : d.frame.points) EXPECT_EQ(v, 10.25) << t;
  EXPECT_EQ(d.frame.lineStarts, (std::vector<std::size_t>{0, 1}));
}

// A class 40 board answers for the photodiodes it lacks; the labels mark those rows.
TEST_F(GraphPollingTest, AClass40BoardsMissingChannelsAreMarkedNotShownAsValues) {
  p.Add_Parameter(keys::DeviceType, "ICR");
  p.Add_Parameter(keys::ICRclass, 40);
  measurements.create_ICR_measurement();
  polling->Set_config(0, 0);
  auto d = polling->computeDisplay();
  EXPECT_EQ(d.texts, (std::array<std::string, 4>{"", "not on this board", "", "not on this board"}));
  polling->Set_config(13, 14);
  d = polling->computeDisplay();
  EXPECT_EQ(d.texts, (std::array<std::string, 4>{"", "not on this board", "", "not on this board"}));
  EXPECT_EQ(d.frame.note, "TIA Current XQ: not on this board");

  p.Add_Parameter(keys::ICRclass, 20);
  polling->Set_config(0, 0);
  d = polling->computeDisplay();
  EXPECT_EQ(d.texts, (std::array<std::string, 4>{"", "", "", ""}));
  EXPECT_EQ(d.frame.note, "");
}

// The x axis counts from the connection; after RESET, from the press.
TEST_F(GraphPollingTest, TheTimeAxisSaysWhereItCountsFrom) {
  EXPECT_EQ(polling->computeDisplay().frame.xTitle, "Time since connect (s)");
  polling->pressReset();
  EXPECT_EQ(polling->computeDisplay().frame.xTitle, "Time since RESET (s)");
  EXPECT_EQ(polling->computeDisplay().frame.yTitle, "Output power (dBm)");
  // A connection asks for both resets; the thread may see the start before the partial
  // reset, on two passes, and the axis still counts from the connection.
  p.Add_Parameter(keys::STARTMEASUREMENT, true);
  polling->pollStep();
  EXPECT_EQ(polling->computeDisplay().frame.xTitle, "Time since connect (s)");
  p.Add_Parameter(keys::RESETGRAPH, true);
  polling->pollStep();
  EXPECT_EQ(polling->computeDisplay().frame.xTitle, "Time since connect (s)");
}

// An LXAM1xx has no measurement set to poll: while one is connected the graph says so
// once, instead of keeping "Variable 0" to "Variable 3" and an empty plot.
TEST_F(GraphPollingTest, ADeviceWithoutMeasurementsIsToldOnceWhileConnected) {
  std::vector<lorvex::session::GraphPolling::Display> shown;
  polling->setSink([&](lorvex::session::GraphPolling::Display d) { shown.push_back(std::move(d)); });
  bool textDevice = false;
  polling->setTextDevice([&] { return textDevice; });
  p.Add_Parameter(keys::STOPMEASUREMENT, true);
  polling->pollStep();
  EXPECT_TRUE(shown.empty()) << "no device: the placeholders stay";

  textDevice = true;
  for (int i = 0; i < 3; ++i) polling->pollStep();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].noTrace);
  EXPECT_EQ(shown[0].frame.note, "No trace for an LXAM1xx: its power is shown on the LXAM1xx tab");
  EXPECT_TRUE(shown[0].frame.points.empty());

  // Disconnected: the picture stays; a text device connected again is told again.
  textDevice = false;
  polling->pollStep();
  textDevice = true;
  polling->pollStep();
  EXPECT_EQ(shown.size(), 2u);
}

// ---- the polling thread ----

// Its loop as the console runs it: "Graph-updateinit" until a stop. The console's stop
// (the close protocol) ends it with the terminating line; the owner's (a tab going
// away) without it.
TEST_F(GraphPollingTest, TheThreadEndsAtOnceOnAStopWithTheLineOnlyForTheConsoles) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    bool console;
    bool line;
  } cases[] = {{"the console's stop", true, true}, {"the owner's stop", false, false}};
  for (const Case& c : cases) {
    lorvex::ThreadRegistry registry;
    lorvex::WorkerGroup group{registry};
    GraphPolling running{p, measurements, series, group};
    p.Add_Parameter(keys::SHUTDOWN, false);
    p.Add_Parameter(keys::STOPMEASUREMENT, true);
    running.start_measurement();
    ASSERT_EQ(registry.living(), std::vector<std::string>{lorvex::session::GraphPolling::kThreadName}) << c.what;
    // The first pass has run once the stop request of the first pass is served.
    ASSERT_TRUE(lorvex::testing::waitUntil([&] { return !p.Get_Parameter(keys::STOPMEASUREMENT).isTrue(); })) << c.what;

    testing::internal::CaptureStdout();
    c.console ? registry.requestStop() : running.stop();
    const bool ended = group.waitIdle(30s);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(out.find("Terminating thread Graph\n") != std::string::npos, c.line) << c.what << ": " << out;
    // SHUTDOWN stays false: only the stop ended the pauses.
    EXPECT_FALSE(p.Get_Parameter(keys::SHUTDOWN).isTrue()) << c.what;
  }
}

}  // namespace
