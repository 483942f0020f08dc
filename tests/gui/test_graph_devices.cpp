// The Graph tab in the whole window against simulated devices: an LXAM1xx, which has no
// measurements to draw, is said to have no trace; a class 40 ICR board's graph marks
// the photodiodes the board lacks instead of showing what it answers for them.

#include <gtest/gtest.h>

// Before Qt's headers, which make "emit" a macro.
#include "ScpiDevice.h"

#include <QChart>
#include <QLabel>
#include <QRadioButton>
#include <chrono>
#include <memory>

#include "ConnectedWindow.h"
#include "GraphPlot.h"
#include "Presets.h"
#include "WindowGraph.h"

using namespace std::chrono_literals;
using lorvex::gui::WindowGraph;
using lorvex::testing::waitFor;

namespace {

class GraphOfADevice : public lorvex::testing::ConnectedWindow {
 protected:
  WindowGraph& graph() { return *dynamic_cast<WindowGraph*>(window->windowList().module("WindowGraph")); }
  QString note() { return graph().plot()->chart()->title(); }
};

}  // namespace

TEST_F(GraphOfADevice, AnLxam1xxHasNoTraceAndTheGraphSaysSo) {
  sim::PtyServer server(std::make_unique<sim::ScpiDevice>());
  server.start();
  testing::internal::CaptureStdout();
  connectTo(server);
  const bool told = waitFor([&] { return !note().isEmpty(); }, 30s);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(told);
  EXPECT_EQ(note(), "No trace for an LXAM1xx: its power is shown on the LXAM1xx tab");
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(graph().radio(i)->isHidden()) << "no \"Variable " << i << "\" placeholder";
    EXPECT_TRUE(graph().valueLabel(i)->isHidden()) << i;
  }
}

TEST_F(GraphOfADevice, AClass40BoardsMissingPhotodiodesAreMarked) {
  sim::PtyServer server(sim::makeRegisterDevice(*sim::registerPreset("icr40")));
  server.start();
  testing::internal::CaptureStdout();
  connectTo(server);
  // The rows of the first cycle of readings: XIn, XIp, XQn, XQp, each shown once polled.
  const bool shown = waitFor(
      [&] { return graph().valueLabel(0)->text().endsWith(" mA") && graph().valueLabel(2)->text().endsWith(" mA"); },
      30s);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(shown);
  EXPECT_EQ(graph().radio(1)->text(), "Photodiode XIp");
  EXPECT_EQ(graph().valueLabel(1)->text(), "not on this board");
  EXPECT_EQ(graph().valueLabel(3)->text(), "not on this board");
  EXPECT_TRUE(graph().valueLabel(2)->text().endsWith(" mA"));
  EXPECT_EQ(graph().plot()->frame().yTitle, "Photodiode XIn (mA)");
  EXPECT_EQ(note(), "");
}
