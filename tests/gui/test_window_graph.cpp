// The Graph tab's window: the widgets init builds, the polling thread it starts and
// what that thread shows, the radio buttons, look-back menu and RESET, and the plot
// with its navigation toolbar. What it shows without a window is tested in the core
// tests (test_graph_logic.cpp, test_graph_polling.cpp).

#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QAction>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GraphPlot.h"
#include "GraphToolbar.h"
#include "GuiTestSupport.h"
#include "TempDir.h"
#include "WindowGraph.h"
#include "measurement/Measurementlog.h"
#include "session/GraphLogic.h"
#include "session/GraphPolling.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

using namespace std::chrono_literals;
using namespace lorvex::session::graph;
using lorvex::Measurementlog;
using lorvex::gui::AppContext;
using lorvex::gui::GraphPlot;
using lorvex::gui::WindowGraph;
using lorvex::session::GraphPolling;
using lorvex::testing::endLoops;
using lorvex::testing::endLoopsOnShutdown;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;
namespace keys = lorvex::keys;

namespace {

const DisplayRow kPower = laserConfiguration()[0];

Measurementlog::Window window(std::vector<double> times, std::vector<std::optional<double>> values) {
  return {std::move(times), std::move(values)};
}

// ---- the tab ----

class WindowGraphTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  std::unique_ptr<WindowGraph> graph = std::make_unique<WindowGraph>(ctx);

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    graph->init(&book, true);
  }
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx, 30s));
    graph.reset();
  }
};

TEST_F(WindowGraphTest, InitBuildsTheTabSetsTheFlagsAndStartsThePolling) {
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "Graph");
  EXPECT_TRUE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("Graph"));  // registered, never enabled
  EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::RESETGRAPH).isTrue());
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::STARTMEASUREMENT).isTrue());
  const auto living = ctx.threads.living();
  ASSERT_EQ(living.size(), 1u);
  EXPECT_EQ(living[0], "Graph-updateinit");
  // The first pass serves the stop request of init.
  EXPECT_TRUE(waitFor([&] { return !ctx.parameters.Get_Parameter(keys::STOPMEASUREMENT).isTrue(); }, 30s));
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
  EXPECT_TRUE(endLoopsOnShutdown(ctx, 30s));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Terminating thread Graph\n"), std::string::npos);
}

// The console's stop (the close protocol's) ends the loop's pause at once, with the line.
TEST_F(WindowGraphTest, TheConsolesStopEndsTheLoopWithItsLine) {
  testing::internal::CaptureStdout();
  ctx.threads.requestStop();
  const bool ended = waitFor([&] { return ctx.threads.living().empty(); }, 30s);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Terminating thread Graph\n"), std::string::npos) << out;
}

// A tab that goes away before SHUTDOWN ends its polling thread first, without the line.
TEST_F(WindowGraphTest, TheTabGoingAwayEndsItsThreadWithoutTheLine) {
  testing::internal::CaptureStdout();
  graph.reset();
  // The registry lists a thread until just after its last step: wait for that.
  const bool ended = waitFor([&] { return ctx.threads.living().empty(); }, 30s);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_EQ(out.find("Terminating thread Graph"), std::string::npos) << out;
  runPosted();  // a display it posted last is dropped with the tab
}

TEST_F(WindowGraphTest, AStartRequestReplacesTheThreadAndFillsTheDisplay) {
  ctx.measurements.create_measurement();  // no link: every read gives no value
  ctx.parameters.Add_Parameter(keys::DoNotTest, false);
  ctx.parameters.Add_Parameter(keys::RESETGRAPH, true);
  ctx.parameters.Add_Parameter(keys::STARTMEASUREMENT, true);
  ASSERT_TRUE(waitFor([&] { return graph->radio(0)->text() == "Output power"; }, 30s));
  EXPECT_EQ(graph->radio(3)->text(), "Laser Current");
  // No value is no reading: the label says so rather than showing 0.00 dBm.
  EXPECT_EQ(graph->valueLabel(0)->text(), "no reply");
  EXPECT_TRUE(graph->radio(0)->isChecked());
  EXPECT_TRUE(graph->polling().collectData());
  // The replaced thread ends on its own after starting the new one; wait for that.
  EXPECT_TRUE(waitFor([&] { return ctx.threads.living() == std::vector<std::string>{"Graph-updateinit"}; }, 30s));
}

TEST_F(WindowGraphTest, RadioLookBackAndResetOnTheGuiThread) {
  lorvex::session::GraphPolling::Display d;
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

// The plot names its axes; a device with nothing to draw hides the radio buttons and
// values and says why on the plot, until a device with rows is drawn again.
TEST_F(WindowGraphTest, ThePlotNamesItsAxesAndSaysWhyItDrawsNoLine) {
  const auto title = [&](Qt::Orientation o) { return graph->plot()->chart()->axes(o).front()->titleText(); };
  lorvex::session::GraphPolling::Display d;
  d.labels = {"Output power", "Ambient Temperature", "Laser Temperature", "Laser Current"};
  d.values = {0, 1, 2, 3};
  d.frame = buildFrame(window({0, 1}, {1.0, 2.0}), 0, kPower, lookBackAt(0));
  graph->apply(d);
  EXPECT_EQ(title(Qt::Horizontal), "Time since connect (s)");
  EXPECT_EQ(title(Qt::Vertical), "Output power (dBm)");
  EXPECT_EQ(graph->plot()->chart()->title(), "");

  lorvex::session::GraphPolling::Display none;
  none.noTrace = true;
  none.frame = noTraceFrame(lookBackAt(0));
  graph->apply(none);
  EXPECT_EQ(graph->plot()->chart()->title(), "No trace for an LXAM1xx: its power is shown on the LXAM1xx tab");
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(graph->radio(i)->isHidden()) << i;
    EXPECT_TRUE(graph->valueLabel(i)->isHidden()) << i;
  }
  EXPECT_TRUE(graph->plot()->frame().points.empty());

  graph->apply(d);
  EXPECT_EQ(graph->plot()->chart()->title(), "");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(graph->radio(i)->isHidden()) << i;
  EXPECT_EQ(graph->radio(0)->text(), "Output power");

  // After RESET the time axis counts from the press.
  graph->resetButton()->click();
  EXPECT_EQ(graph->polling().computeDisplay().frame.xTitle, "Time since RESET (s)");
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

// Rows without a reading break the drawn line: the plot holds one series per piece, all
// drawn alike, and a reading alone between gaps shows as a point.
TEST_F(WindowGraphTest, ALineBreaksWhereTheSeriesHasNoReading) {
  GraphPlot* plot = graph->plot();
  const auto drawn = [&] {
    std::vector<QList<QPointF>> pieces;
    for (auto* s : plot->chart()->series()) {
      auto* line = qobject_cast<QLineSeries*>(s);
      if (line && line->count() > 0) pieces.push_back(line->points());
    }
    return pieces;
  };
  const std::optional<double> none;
  plot->setFrame(buildFrame(window({0, 1, 2, 3, 4, 5}, {1.0, 2.0, none, none, 3.0, none}), 0, kPower, lookBackAt(0)));
  const auto pieces = drawn();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (QList<QPointF>{{0, 1}, {1, 2}}));
  EXPECT_EQ(pieces[1], (QList<QPointF>{{4, 3}}));
  const auto series = plot->chart()->series();
  auto* first = qobject_cast<QLineSeries*>(series[0]);
  auto* second = qobject_cast<QLineSeries*>(series[1]);
  EXPECT_EQ(second->color(), first->color());
  EXPECT_FALSE(first->pointsVisible());
  EXPECT_TRUE(second->pointsVisible());
  for (auto* s : series) EXPECT_EQ(s->attachedAxes().size(), 2) << s;

  // The line whole again: one piece, the others gone.
  plot->setFrame(buildFrame(window({0, 1, 2}, {1.0, 2.0, 3.0}), 0, kPower, lookBackAt(0)));
  EXPECT_EQ(drawn(), (std::vector<QList<QPointF>>{{{0, 1}, {1, 2}, {2, 3}}}));
  EXPECT_EQ(plot->chart()->series().size(), 1);
}

// The polling hands over a frame twice a second: one without a new point or a new axis
// is not handed to the chart again, and a long line reaches it at most one point a
// pixel (the lowest and highest of every two), while the frame (and its export) keeps
// every point.
TEST_F(WindowGraphTest, ARedrawWithoutNewDataDoesNotReplaceTheSeries) {
  GraphPlot* plot = graph->plot();
  book.show();
  runPosted();
  ASSERT_FALSE(plot->chart()->plotArea().isEmpty());
  const auto drawnPoints = [&] {
    int n = 0;
    for (auto* s : plot->chart()->series())
      if (auto* line = qobject_cast<QLineSeries*>(s)) n += static_cast<int>(line->count());
    return n;
  };
  std::vector<double> times;
  std::vector<std::optional<double>> values;
  for (int i = 0; i < 5000; ++i) {
    times.push_back(i * 0.1);
    values.push_back(-12.0 + (i % 7) * 0.1);
  }
  const auto frame = buildFrame(window(times, values), 0, kPower, lookBackAt(0));
  plot->setFrame(frame);
  const int replaced = plot->lineReplacements();
  const int pixels = static_cast<int>(plot->chart()->plotArea().width());
  EXPECT_LE(drawnPoints(), pixels + 2);
  EXPECT_GT(drawnPoints(), pixels / 4);
  EXPECT_EQ(plot->frame().points.size(), 5000u);

  plot->setFrame(frame);
  EXPECT_EQ(plot->lineReplacements(), replaced) << "the same frame again";

  times.push_back(500.0);
  values.push_back(-11.0);
  plot->setFrame(buildFrame(window(times, values), 0, kPower, lookBackAt(0)));
  EXPECT_EQ(plot->lineReplacements(), replaced + 1) << "a new point";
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

// Save and Export CSV ask the console's save chooser, which the test hook answers in
// the dialog's place; a cancel writes nothing.
TEST_F(WindowGraphTest, SaveAndExportAskTheConsolesSaveChooser) {
  graph->plot()->resize(500, 500);
  graph->plot()->setFrame(buildFrame(window({10, 12}, {1.5, 2.5}), 10, kPower, lookBackAt(0)));
  struct Asked {
    std::string title, suggested, filter;
  };
  std::vector<Asked> asked;
  std::optional<std::filesystem::path> answer;
  ctx.chooseSaveFile = [&](QWidget*, const std::string& title, const std::string& suggested,
                           const std::string& filter) {
    asked.push_back({title, suggested, filter});
    return answer;
  };

  graph->toolbar()->saveAction()->trigger();
  graph->toolbar()->csvAction()->trigger();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].suggested, "graph.png");
  EXPECT_EQ(asked[0].filter, "PNG image (*.png)");
  EXPECT_EQ(asked[1].suggested, "graph.csv");
  EXPECT_EQ(asked[1].filter, "CSV file (*.csv)");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "graph.png"));  // cancelled: nothing written

  answer = dir.path() / "picture.png";
  graph->toolbar()->saveAction()->trigger();
  QFile png(QString::fromStdString(answer->string()));
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  EXPECT_TRUE(png.read(8).startsWith("\x89PNG"));
  answer = dir.path() / "series.csv";
  graph->toolbar()->csvAction()->trigger();
  EXPECT_EQ(lorvex::testing::readFile(*answer), "time(s),power(dBm)\n0,1.5\n2,2.5\n");
}

}  // namespace
