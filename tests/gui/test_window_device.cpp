// The DeviceID tab and its "Device" loop: one table per enabling, DEVICEPOPULATED,
// and the end on SHUTDOWN.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTabWidget>
#include <chrono>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "TempDir.h"
#include "WindowDevice.h"
#include "WindowList.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::MainWindow;
using lorvex::gui::WindowDevice;
using lorvex::testing::endLoops;
using lorvex::testing::endLoopsOnShutdown;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;
namespace keys = lorvex::keys;

namespace {

// Values are in stored units, not display units: the table test expects OPSL 410 as "4.10" and
// Grid 500 as "50.0". OIF1_3 is stored as text and SilkSweepAllowed as a bool.
void storeLaser(lorvex::Parameters& p) {
  p.Add_Parameter(keys::DeviceType, "LXTR700");
  p.Add_Parameter(keys::Serial, "LX0042");
  p.Add_Parameter(keys::Model, "LXTR700-C");
  p.Add_Parameter(keys::OPSL, 410);
  p.Add_Parameter(keys::OPSH, 1350);
  p.Add_Parameter(keys::LFL, 191.5);
  p.Add_Parameter(keys::LFH, 196.25);
  p.Add_Parameter(keys::Grid, 500);
  p.Add_Parameter(keys::OIF1_3, "True");
  p.Add_Parameter(keys::SilkSweepAllowed, true);
}

// Overwrites only the type and serial of an earlier storeLaser; the laser's other keys are not
// removed here, so the seven-row check also covers leftovers in the store.
void storeIcr(lorvex::Parameters& p) {
  p.Add_Parameter(keys::DeviceType, "ICR");
  p.Add_Parameter(keys::Serial, "ICR7");
  p.Add_Parameter(keys::ICRPDvoltage, 4.0);
}

class WindowDeviceTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  WindowDevice device{ctx, 100ms};

  bool populated() { return ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue(); }
  // Not the negation of populated(): it asks for a stored false, so a value of another kind is not
  // taken for a cleared flag.
  bool notPopulated() { return ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED) == lorvex::Value(false); }

  void SetUp() override { lorvex::session::addStartupParameters(ctx.parameters); }
  // Runs before the members are destroyed, so the loop's thread has ended while the objects it
  // uses still exist.
  void TearDown() override { EXPECT_TRUE(endLoops(ctx, 30s)); }
};

}  // namespace

TEST_F(WindowDeviceTest, InitBuildsAHiddenRegisteredTab) {
  device.init(&book, false);
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "DeviceID");
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_EQ(book.widget(0), device.page());
  EXPECT_TRUE(notPopulated());
  EXPECT_FALSE(ctx.ui.state("Device"));
  // Read without waiting: init must have registered its thread by the time it returns, even for a
  // hidden tab.
  const auto living = ctx.threads.living();
  ASSERT_EQ(living.size(), 1u);
  EXPECT_EQ(living[0], "Device");
}

TEST_F(WindowDeviceTest, ATablePerEnablingWithTheRowsOfTheConnectedDevice) {
  storeLaser(ctx.parameters);
  device.init(&book, false);
  ctx.ui.enable("Device");
  // The flag is set from the loop, while the rows appear through work posted to the GUI thread;
  // hence the wait first and runPosted before reading them.
  ASSERT_TRUE(waitFor([&] { return populated(); }, 30s));
  runPosted();
  auto rows = device.shownRows();
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[0].first, "Serial Number");
  EXPECT_EQ(rows[0].second, "LX0042");
  EXPECT_EQ(rows[3].second, "4.10");
  EXPECT_EQ(rows[5].second, "191.500");
  EXPECT_EQ(rows[7].second, "50.0");
  EXPECT_EQ(rows[12].second, "Yes");
  EXPECT_EQ(rows[16].second, "Yes");
  EXPECT_EQ(rows[18].second, "No");
  EXPECT_TRUE(book.isTabVisible(0));

  // Later changes show only after the next enabling.
  ctx.parameters.Add_Parameter(keys::Serial, "CHANGED");
  // Nothing is expected to happen, so there is no condition to wait for: 300 ms gives the 100 ms
  // loop about three ticks in which a wrong refresh would show.
  std::this_thread::sleep_for(300ms);
  runPosted();
  EXPECT_EQ(device.shownRows()[0].second, "LX0042");

  // Disconnect, then an ICR board: only its seven rows remain.
  ctx.ui.disable("Device");
  // Without this wait the flag of the first table could satisfy the next populated() at once, and
  // the laser's rows would be read as the ICR's.
  ASSERT_TRUE(waitFor([&] { return notPopulated(); }, 30s));
  storeIcr(ctx.parameters);
  ctx.ui.enable("Device");
  ASSERT_TRUE(waitFor([&] { return populated(); }, 30s));
  runPosted();
  rows = device.shownRows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].second, "ICR7");
  EXPECT_EQ(rows[6].first, "Bias Voltage");
  EXPECT_EQ(rows[6].second, "4.0");
}

// A connect waits for the table: the tab shown with the flag cleared and a wake bring
// it at once, not at the loop's next tick (an hour away here).
TEST(WindowDeviceLoop, ATableAskedForComesWithoutWaitingForTheTick) {
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  lorvex::session::addStartupParameters(ctx.parameters);
  storeLaser(ctx.parameters);
  QTabWidget book;
  // With a one-hour tick, the 30 s wait below can only be met through the wake.
  WindowDevice device{ctx, 1h};
  device.init(&book, false);
  // Cleared before enabling, so a true flag can only come from a table made afterwards. The wake
  // comes last: a loop woken earlier could find nothing to do and pause for the hour.
  ctx.parameters.Add_Parameter(keys::DEVICEPOPULATED, false);
  ctx.ui.enable("Device");
  ctx.threads.wakeAll();
  ASSERT_TRUE(waitFor([&] { return ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue(); }, 30s));
  runPosted();
  ASSERT_EQ(device.shownRows().size(), 19u);
  EXPECT_EQ(device.shownRows()[0].second, "LX0042");
  EXPECT_TRUE(endLoops(ctx, 30s));
}

TEST_F(WindowDeviceTest, TheLoopEndsOnShutdownWithItsLine) {
  device.init(&book, true);
  // The shutdown must meet a loop that is already listed, or there might be no thread to print the
  // line.
  ASSERT_TRUE(waitFor([&] { return !ctx.threads.living().empty(); }, 30s));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(endLoopsOnShutdown(ctx, 30s));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Terminating thread Device\n"), std::string::npos);
}

namespace {

// The whole window, as it starts, with a laser's identity in the store.
class WindowDeviceInTheWindow : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  MainWindow* window = nullptr;

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    storeLaser(ctx.parameters);
    window = new MainWindow(ctx);
    // An exit asked for by the window does nothing here, so the test process goes on.
    window->setExitHook([](int) {});
    window->show();
    runPosted();
    window->buildTabs();
    runPosted();
  }
  void TearDown() override {
    // The loops end before the window is deleted, since their threads work with its modules.
    EXPECT_TRUE(endLoops(ctx, 30s));
    delete window;
  }
};

}  // namespace

// At the size the window starts with, every cell of the table lies inside the tab and
// has room for its whole text: a long release text is not cut off.
TEST_F(WindowDeviceInTheWindow, EveryValueIsShownWholeAtTheDefaultSize) {
  // As identification stores it: the store drops the blanks.
  const QString release = QStringLiteral("PV2.0.0:HW1.0.1:FW8.0.9:TS40.123:ASC1:OT2.2.0");
  // Stored before enabling, because a table is made once per enabling and would not pick up a
  // later change.
  ctx.parameters.Add_Parameter(keys::Release, release.toStdString());
  auto* device = dynamic_cast<WindowDevice*>(window->windowList().module("WindowDevice"));
  ASSERT_NE(device, nullptr);

  ctx.ui.enable("Device");
  ASSERT_TRUE(waitFor([&] { return ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue(); }, 30s));
  runPosted();
  ASSERT_EQ(device->shownRows().at(2).second, release);

  QWidget* page = device->page();
  // Qt lays out a page when it is shown; the cell geometry below means nothing on a hidden one.
  ASSERT_TRUE(page->isVisible());
  const auto cells = page->findChildren<QLabel*>();
  // Nineteen rows of a name and a value make 38 labels; the search is recursive and may find more.
  ASSERT_GE(cells.size(), 38);
  for (const QLabel* cell : cells) {
    SCOPED_TRACE(cell->text().toStdString());
    const QRect inPage(cell->mapTo(page, QPoint(0, 0)), cell->size());
    EXPECT_TRUE(page->rect().contains(inPage))
        << "cell " << inPage.x() << "+" << inPage.width() << " in a page " << page->width() << " wide";
    const QRect room = cell->contentsRect();
    // The text is wrapped at the cell's width, even inside a word as the release has no blanks.
    // Text too long for its cell therefore shows up mainly as extra height: two lines needed where
    // one fits fail the height check.
    const QRect needed =
        QFontMetrics(cell->font()).boundingRect(room, Qt::AlignLeft | Qt::TextWrapAnywhere, cell->text());
    EXPECT_LE(needed.width(), room.width());
    EXPECT_LE(needed.height(), room.height());
  }
}
