// The Graph tab: display configurations, look-back options, the radio buttons'
// window of rows, the axis rules, the polling thread's flags, and the plot with
// its navigation toolbar.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GraphLogic.h"
#include "GraphPlot.h"
#include "GraphPolling.h"
#include "GraphToolbar.h"
#include "GuiTestSupport.h"
#include "TempDir.h"
#include "WindowGraph.h"
#include "link/Clock.h"
#include "link/RegisterLink.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/Parameters.h"
#include "state/ThreadRegistry.h"

using namespace std::chrono_literals;
using namespace lorvex::gui::graph;
using lorvex::Measurementlog;
using lorvex::gui::AppContext;
using lorvex::gui::GraphPlot;
using lorvex::gui::GraphPolling;
using lorvex::gui::WindowGraph;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;

namespace {

const DisplayRow kPower = laserConfiguration()[0];
const DisplayRow kCurrent = laserConfiguration()[3];
const DisplayRow kAmbient = laserConfiguration()[1];

Measurementlog::Window window(std::vector<double> times, std::vector<std::optional<double>> values) {
  return {std::move(times), std::move(values)};
}

// ---- axis rules ----

struct YCase {
  const char* what;
  DisplayRow row;
  double min, max;
  AxisRange expected;
};

TEST(GraphAxisRules, YAxis) {
  const YCase cases[] = {
      {"power constant at -12.3 dBm: -12.0..-11.5 widened three times", kPower, -12.3, -12.3, {-13.5, -10.0}},
      {"laser current constant at 0 mA: 0..5 widened to -10..15, clamped", kCurrent, 0, 0, {0, 15}},
      {"ambient 25.07 C: 25..26 widened twice by 1", kAmbient, 25.07, 25.07, {23, 28}},
      {"a range already wider than the span stays", kPower, 1.2, 9.9, {1.0, 10.0}},
      {"clamped at the lowest power", kPower, -20, -19.9, {-20, -18.0}},
      {"values wholly above highest stay visible", kPower, 25, 25, {23.5, 27.0}},
  };
  for (const auto& c : cases) EXPECT_EQ(yAxisRange(c.min, c.max, c.row), c.expected) << c.what;
}

TEST(GraphAxisRules, XAxis) {
  struct Case {
    double min, max, step;
    AxisRange expected;
  } cases[] = {
      {0, 0, 100, {0, 100}},        // a single point at 0 with "10 Minutes"
      {12.3, 75.2, 10, {10, 80}},   // "1 Minute"
      {0, 600, 100, {0, 700}},      // the newest point on a step
      {150, 3000, 600, {0, 3600}},  // "60 Minutes"
  };
  for (const auto& c : cases) EXPECT_EQ(xAxisRange(c.min, c.max, c.step), c.expected) << c.min << ".." << c.max;
}

TEST(GraphAxisRules, TickIntervals) {
  EXPECT_EQ(tickInterval({0, 100}), 10);
  EXPECT_EQ(tickInterval({0, 400}), 50);
  EXPECT_EQ(tickInterval({-13.5, -10}), 0.5);
  EXPECT_EQ(tickInterval({0, 604800 * 2}), 200000);
}

TEST(GraphFrame, AMissingSeriesDrawsOnePointAtTheOrigin) {
  const auto frame = buildFrame(std::nullopt, 42.0, kPower, lookBackAt(defaultLookBackIndex()));
  ASSERT_EQ(frame.points.size(), 1u);
  EXPECT_EQ(frame.points[0], std::make_pair(0.0, 0.0));
  EXPECT_EQ(*frame.x, (AxisRange{0, 100}));
  EXPECT_EQ(*frame.y, (AxisRange{-1.5, 2.0}));
  EXPECT_EQ(frame.measurement, "power(dBm)");
}

TEST(GraphFrame, TimesStartAtTheResetTimeAndEmptyEntriesAreSkipped) {
  const auto frame =
      buildFrame(window({10, 11, 12, 13}, {std::nullopt, -12.3, std::nullopt, -12.3}), 10.0, kPower, lookBackAt(0));
  ASSERT_EQ(frame.points.size(), 2u);
  EXPECT_DOUBLE_EQ(frame.points[0].first, 1.0);
  EXPECT_DOUBLE_EQ(frame.points[1].first, 3.0);
  EXPECT_EQ(*frame.x, (AxisRange{0, 10}));
  EXPECT_EQ(*frame.y, (AxisRange{-13.5, -10.0}));
}

TEST(GraphFrame, AWindowWithoutValuesSetsNoAxes) {
  const auto frame = buildFrame(window({}, {}), 0.0, kPower, lookBackAt(1));
  EXPECT_TRUE(frame.points.empty());
  EXPECT_FALSE(frame.x);
  EXPECT_FALSE(frame.y);
  const auto allEmpty = buildFrame(window({1, 2}, {std::nullopt, std::nullopt}), 0.0, kPower, lookBackAt(1));
  EXPECT_TRUE(allEmpty.points.empty());
}

TEST(GraphText, ValueLabelsAndCsv) {
  EXPECT_EQ(valueText(10.25, "dBm"), "10.25 dBm");
  EXPECT_EQ(valueText(0, "mA"), "0.00 mA");
  EXPECT_EQ(valueText(-12.345, "dBm"), "-12.35 dBm");
  EXPECT_EQ(csvText("power(dBm)", {{0, -12.5}, {1.5, 3}}), "time(s),power(dBm)\n0,-12.5\n1.5,3\n");
}

// ---- configurations and the shown rows ----

TEST(GraphConfiguration, Laser) {
  const auto rows = laserConfiguration();
  ASSERT_EQ(rows.size(), 4u);
  const char* labels[] = {"Output power", "Ambient Temperature", "Laser Temperature", "Laser Current"};
  const char* names[] = {"power(dBm)", "ambienttemp(C)", "lasertemp(C)", "gaincurrent(mA)"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].label, labels[i]);
    EXPECT_EQ(rows[i].measurement, names[i]);
  }
  EXPECT_EQ(rows[1].unit, "\u00b0C");
}

TEST(GraphConfiguration, IcrHasSeventeenRowsInTheTraceOrder) {
  const auto rows = icrConfiguration();
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0].measurement, "photodiode_XIn(mA)");
  EXPECT_EQ(rows[8].label, "Photodiode Cath");
  EXPECT_EQ(rows[9].measurement, "peak_XI(V)");
  EXPECT_EQ(rows[13].label, "TIA Current XI");
  EXPECT_EQ(rows[16].measurement, "TIAcurrent_YQ(mA)");
  EXPECT_EQ(rows[0].span, 0.1);
  EXPECT_EQ(rows[9].highest, 5);
}

TEST(GraphConfiguration, ChoiceByDeviceType) {
  struct Case {
    std::string type;
    int ch;
    std::optional<int> chset;
    std::size_t rows;
    std::string firstLabel;
    std::optional<int> selected;
  } cases[] = {
      {"LXTR700", 0, std::nullopt, 4, "Output power", std::nullopt},
      {"Generic", 5, 7, 4, "Output power", std::nullopt},  // a laser ignores ch and chset
      {"ICR", 0, std::nullopt, 17, "Photodiode XIn", std::nullopt},
      {"ICR", 0, 13, 17, "Photodiode XIn", 13},
      {"AnalogArray", 4, std::nullopt, 4, "Power Ch4", std::nullopt},
      {"AnalogArray", 4, 6, 4, "Power Ch4", 2},
  };
  for (const auto& c : cases) {
    const auto choice = chooseConfiguration(c.type, c.ch, c.chset);
    EXPECT_EQ(choice.rows.size(), c.rows) << c.type;
    EXPECT_EQ(choice.rows.front().label, c.firstLabel) << c.type;
    EXPECT_EQ(choice.selected, c.selected) << c.type;
  }
  const auto aa = analogArrayConfiguration(4);
  EXPECT_EQ(aa[3].measurement, "power_7(dBm)");
  EXPECT_EQ(aa[3].step, 5);
  EXPECT_EQ(aa[3].lowest, -50);
}

TEST(GraphConfiguration, LookBackOptions) {
  const auto& options = lookBackOptions();
  ASSERT_EQ(options.size(), 6u);
  const char* texts[] = {"1 Minute", "10 Minutes", "60 Minutes", "12 Hours", "1 Day", "1 Week"};
  const double windows[] = {60, 600, 3600, 43200, 86400, 604800};
  const double steps[] = {10, 100, 600, 3600, 14400, 86400};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(options[i].text, texts[i]);
    EXPECT_EQ(options[i].window, windows[i]);
    EXPECT_EQ(options[i].xstep, steps[i]);
  }
  EXPECT_EQ(options[static_cast<std::size_t>(defaultLookBackIndex())].text, "10 Minutes");
}

TEST(GraphConfiguration, ShownRows) {
  struct Case {
    const char* what;
    int selected, first, rows, start;
  } cases[] = {
      {"selection among the shown rows keeps them", 2, 0, 4, 0},
      {"ICR row 13 chosen while 0..3 are shown", 13, 0, 17, 13},
      {"ICR row 16: start clamped to 17 - 4", 16, 0, 17, 13},
      {"selection inside a later window keeps it", 7, 5, 17, 5},
      {"a selection beyond a rebuilt laser configuration", 10, 0, 4, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(shownStart(c.selected, c.first, c.rows), c.start) << c.what;
  EXPECT_EQ(drawnRow(10, 4), 3);
  EXPECT_EQ(drawnRow(-2, 4), 0);
}

// ---- the polling state and its flags ----

class ScriptedLink : public lorvex::RegisterLink {
 public:
  std::map<int, long> answers;
  lorvex::Reply ITLA(int reg, int, int) override {
    const auto it = answers.find(reg);
    return lorvex::Reply::number(it == answers.end() ? 0 : it->second);
  }
  lorvex::Reply ITLA(const std::string&) override { return lorvex::Reply::none(); }
  int ITLALastError() const override { return 0; }
};

class GraphPollingTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  lorvex::Parameters p;
  ScriptedLink link;
  Measurementlog series{p, dir.path(), [](const std::string&) {}};
  lorvex::Measurements measurements{link, p, series};
  lorvex::ThreadRegistry threads;
  std::shared_ptr<GraphPolling> polling = std::make_shared<GraphPolling>(p, measurements, series, threads);

  void SetUp() override {
    p.Add_Parameter("SHUTDOWN", true);  // start_measurement then starts no thread
    p.Add_Parameter("Interupts", true);
    p.Add_Parameter("DoNotTest", false);
    p.Add_Parameter("DeviceType", "LXTR700");
  }
};

TEST_F(GraphPollingTest, FlagsAreServedInOrderAndCleared) {
  polling->start_measurement();
  EXPECT_TRUE(polling->collectData());

  p.Add_Parameter("STOPMEASUREMENT", true);
  EXPECT_TRUE(polling->pollStep());
  EXPECT_FALSE(polling->collectData());
  EXPECT_FALSE(p.Get_Parameter("STOPMEASUREMENT").isTrue());

  // A reset and a start together: served in one pass, which hands over to a new thread.
  series.AddData(5.0, {{"power(dBm)", 1.0}});
  series.AddData(6.0, {{"power(dBm)", 2.0}});
  p.Add_Parameter("RESETGRAPH", true);
  p.Add_Parameter("STARTMEASUREMENT", true);
  EXPECT_FALSE(polling->pollStep());
  EXPECT_TRUE(polling->collectData());
  EXPECT_FALSE(p.Get_Parameter("RESETGRAPH").isTrue());
  EXPECT_FALSE(p.Get_Parameter("STARTMEASUREMENT").isTrue());
  EXPECT_EQ(series.pointCount(), 0u);
  EXPECT_EQ(polling->resettime(), 0.0);
  EXPECT_TRUE(p.Get_Parameter("Interupts").isTrue());
}

TEST_F(GraphPollingTest, PollingReadsOnlyWhenAllowed) {
  struct Case {
    bool interupts, doNotTest, stopped, reads;
  } cases[] = {
      {true, false, false, true}, {false, false, false, false}, {true, true, false, false}, {true, false, true, false}};
  for (const auto& c : cases) {
    measurements.create_measurement();
    polling->start_measurement();
    p.Add_Parameter("Interupts", c.interupts);
    p.Add_Parameter("DoNotTest", c.doNotTest);
    p.Add_Parameter("STOPMEASUREMENT", c.stopped);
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
  p.Add_Parameter("DeviceType", "ICR");
  polling->Set_config(0, 13);
  auto d = polling->computeDisplay();
  EXPECT_EQ(d.start, 13);
  EXPECT_EQ(d.labels[0], "TIA Current XI");
  EXPECT_EQ(d.values[3], 16);
  EXPECT_EQ(d.drawn, 13);
  EXPECT_EQ(d.texts[0], "0.00 mA");  // latest of a measurement the set does not hold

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
  p.Add_Parameter("STARTMEASUREMENT", true);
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
  link.answers[0x42] = 1025;  // 10.25 dBm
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

// ---- the tab ----

class WindowGraphTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  std::unique_ptr<WindowGraph> graph = std::make_unique<WindowGraph>(ctx);

  void SetUp() override {
    ctx.parameters.Add_Parameter("SHUTDOWN", false);
    ctx.parameters.Add_Parameter("Interupts", true);
    graph->init(&book, true);
  }
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx));
    graph.reset();
  }
};

TEST_F(WindowGraphTest, InitBuildsTheTabSetsTheFlagsAndStartsThePolling) {
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "Graph");
  EXPECT_TRUE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("Graph"));  // registered, never enabled
  EXPECT_TRUE(ctx.parameters.Get_Parameter("DoNotTest").isTrue());
  EXPECT_FALSE(ctx.parameters.Get_Parameter("RESETGRAPH").isTrue());
  EXPECT_FALSE(ctx.parameters.Get_Parameter("STARTMEASUREMENT").isTrue());
  const auto living = ctx.threads.living();
  ASSERT_EQ(living.size(), 1u);
  EXPECT_EQ(living[0], "Graph-updateinit");
  // The first pass serves the stop request of init.
  EXPECT_TRUE(waitFor([&] { return !ctx.parameters.Get_Parameter("STOPMEASUREMENT").isTrue(); }, 3s));
  EXPECT_FALSE(graph->polling().collectData());

  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(graph->radio(i)->text(), QString("Variable %1").arg(i));
    EXPECT_TRUE(graph->valueLabel(i)->text().isEmpty());
  }
  EXPECT_TRUE(graph->radio(0)->isChecked());
  ASSERT_EQ(graph->lookBackMenu()->count(), 6);
  EXPECT_EQ(graph->lookBackMenu()->currentText(), "10 Minutes");
  EXPECT_EQ(graph->resetButton()->text(), "RESET");
  ASSERT_EQ(graph->plot()->frame().points.size(), 1u);
  EXPECT_EQ(graph->plot()->frame().points[0], std::make_pair(0.0, 0.0));
}

TEST_F(WindowGraphTest, TheLoopEndsOnShutdownWithItsLine) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(endLoops(ctx, 3s));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Terminating thread Graph\n"), std::string::npos);
}

TEST_F(WindowGraphTest, AStartRequestReplacesTheThreadAndFillsTheDisplay) {
  ctx.measurements.create_measurement();  // no link: every read gives no value
  ctx.parameters.Add_Parameter("DoNotTest", false);
  ctx.parameters.Add_Parameter("RESETGRAPH", true);
  ctx.parameters.Add_Parameter("STARTMEASUREMENT", true);
  ASSERT_TRUE(waitFor([&] { return graph->radio(0)->text() == "Output power"; }, 5s));
  EXPECT_EQ(graph->radio(3)->text(), "Laser Current");
  EXPECT_TRUE(graph->valueLabel(0)->text().endsWith(" dBm"));
  EXPECT_TRUE(graph->radio(0)->isChecked());
  EXPECT_TRUE(graph->polling().collectData());
  // The replaced thread ends on its own after starting the new one; wait for that.
  EXPECT_TRUE(waitFor([&] { return ctx.threads.living() == std::vector<std::string>{"Graph-updateinit"}; }, 5s));
}

TEST_F(WindowGraphTest, RadioLookBackAndResetOnTheGuiThread) {
  GraphPolling::Display d;
  d.start = 1;
  d.labels = {"A", "B", "C", "D"};
  d.values = {1, 2, 3, 4};
  d.texts = {"1.00 V", "2.00 V", "3.00 V", "4.00 V"};
  d.drawn = 3;
  d.frame = buildFrame(window({0, 1}, {1.0, 2.0}), 0, kPower, lookBackAt(0));
  graph->apply(d);
  EXPECT_EQ(graph->radio(1)->text(), "B");
  EXPECT_EQ(graph->valueLabel(2)->text(), "3.00 V");
  EXPECT_TRUE(graph->radio(2)->isChecked());
  EXPECT_EQ(graph->plot()->frame().points.size(), 2u);

  graph->radio(3)->click();
  EXPECT_EQ(graph->polling().selected(), 4);

  d.drawn = 9;  // not among the shown rows: no button checked
  graph->apply(d);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(graph->radio(i)->isChecked());

  graph->lookBackMenu()->setCurrentIndex(5);
  EXPECT_EQ(graph->getlookbacktime(), std::make_pair(604800.0, 86400.0));

  // RESET keeps the newest point of the drawn series and draws it at time 0.
  ctx.series.AddData(3.0, {{"gaincurrent(mA)", 1.0}});
  ctx.series.AddData(4.0, {{"gaincurrent(mA)", 1.0}});
  graph->polling().setSelected(3);
  graph->resetButton()->click();
  EXPECT_EQ(graph->polling().resettime(), 4.0);
  EXPECT_EQ(ctx.series.pointCount(), 1u);
}

// ---- the plot and its toolbar ----

TEST_F(WindowGraphTest, ToolbarOffersTheNavigationOfAPlottingWidget) {
  auto* bar = graph->toolbar();
  EXPECT_EQ(bar->homeAction()->text(), "Home");
  EXPECT_EQ(bar->panAction()->text(), "Pan");
  EXPECT_EQ(bar->zoomAction()->text(), "Zoom");
  EXPECT_EQ(bar->saveAction()->text(), "Save");
  EXPECT_EQ(bar->csvAction()->text(), "Export CSV");

  bar->panAction()->trigger();
  EXPECT_EQ(graph->plot()->mode(), GraphPlot::Mode::Pan);
  bar->zoomAction()->trigger();
  EXPECT_EQ(graph->plot()->mode(), GraphPlot::Mode::Zoom);
  EXPECT_FALSE(bar->panAction()->isChecked());
  bar->zoomAction()->trigger();
  EXPECT_EQ(graph->plot()->mode(), GraphPlot::Mode::None);
}

TEST_F(WindowGraphTest, PanAndZoomHoldTheViewUntilHome) {
  GraphPlot* plot = graph->plot();
  book.show();
  runPosted();
  ASSERT_FALSE(plot->chart()->plotArea().isEmpty());
  const auto frame = buildFrame(window({0, 30, 55}, {-12.3, -12.0, -11.8}), 0, kPower, lookBackAt(0));
  plot->setFrame(frame);
  EXPECT_EQ(plot->xRange(), (AxisRange{0, 60}));
  EXPECT_EQ(plot->yRange(), *frame.y);

  plot->panBy(50, 0);  // dragged right: earlier times come into view
  EXPECT_FALSE(plot->followsFrames());
  EXPECT_LT(plot->xRange().lo, 0);

  // New frames keep the operator's view.
  const auto held = plot->xRange();
  plot->setFrame(buildFrame(window({0, 80}, {-12.0, -11.0}), 0, kPower, lookBackAt(0)));
  EXPECT_EQ(plot->xRange(), held);

  plot->home();
  EXPECT_TRUE(plot->followsFrames());
  EXPECT_EQ(plot->xRange(), (AxisRange{0, 90}));

  const QRectF area = plot->chart()->plotArea();
  plot->zoomTo(QRectF(area.center(), area.bottomRight()));
  EXPECT_FALSE(plot->followsFrames());
  EXPECT_GT(plot->xRange().lo, 0);
  EXPECT_LT(plot->xRange().hi - plot->xRange().lo, 90);
  plot->home();
  EXPECT_EQ(plot->xRange(), (AxisRange{0, 90}));
}

TEST_F(WindowGraphTest, SavesThePictureAndExportsTheDrawnSeries) {
  GraphPlot* plot = graph->plot();
  plot->resize(500, 500);
  const auto frame = buildFrame(window({10, 12}, {1.5, 2.5}), 10, kPower, lookBackAt(0));
  plot->setFrame(frame);

  const QString png = QString::fromStdString((dir.path() / "graph.png").string());
  ASSERT_TRUE(plot->savePng(png));
  QFile pngFile(png);
  ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pngFile.read(8).startsWith("\x89PNG"));

  const auto csv = dir.path() / "graph.csv";
  ASSERT_TRUE(plot->exportCsv(QString::fromStdString(csv.string())));
  EXPECT_EQ(lorvex::testing::readFile(csv), "time(s),power(dBm)\n0,1.5\n2,2.5\n");
}

}  // namespace
