// The main window: the notebooks of the window list, the menu bar, and the close
// protocol (with the process exit replaced).

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QTabWidget>
#include <chrono>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "TempDir.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::MainWindow;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;

namespace {

std::vector<QString> captions(QTabWidget* book) {
  std::vector<QString> out;
  for (int i = 0; i < book->count(); ++i) out.push_back(book->tabText(i));
  return out;
}

class MainWindowTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  MainWindow* window = nullptr;
  int exitCode = -1;

  void SetUp() override {
    ctx.parameters.Add_Parameter("VERSION", "2026.09.02");
    ctx.parameters.Add_Parameter("SHUTDOWN", false);
    ctx.parameters.Add_Parameter("Interupts", true);
    ctx.parameters.Add_Parameter("TimeStamp", "0");
    ctx.parameters.Add_Parameter("FREQTOLAMBDA", 299792.458);
    window = new MainWindow(ctx);
    window->setExitHook([this](int code) { exitCode = code; });
    window->setShutdownWait(1500ms);
    window->show();
    runPosted();
    window->buildTabs();
    runPosted();
  }
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx));
    delete window;
  }
};

}  // namespace

TEST_F(MainWindowTest, TitleAndTheNotebooksInTheOrderOfTheWindowList) {
  EXPECT_EQ(window->windowTitle(), "Lorvex Graphical User Interface");
  // The tab modules built so far, in the list's order; the others are left out.
  const std::vector<QString> left = {"Connection", "Settings", "DeviceID"};
  const std::vector<QString> right = {"Graph"};
  EXPECT_EQ(captions(window->leftNotebook()), left);
  EXPECT_EQ(captions(window->rightNotebook()), right);

  const std::vector<bool> leftVisible = {true, false, false};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window->leftNotebook()->isTabVisible(i), leftVisible[i]) << i;
  EXPECT_TRUE(window->rightNotebook()->isTabVisible(0));
  EXPECT_EQ(window->leftNotebook()->currentIndex(), 0);
  EXPECT_EQ(window->rightNotebook()->currentIndex(), 0);
}

TEST_F(MainWindowTest, EveryBuiltTabIsRegisteredAndStartsWithItsFlagFalse) {
  for (const char* name : {"Connection", "Settings", "Device", "Graph"}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ctx.ui.state(name)) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
  }
  // A tab whose module does not exist yet is named and the caller goes on.
  testing::internal::CaptureStdout();
  ctx.ui.enable("CLI");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No tab found for CLI\n");
}

TEST_F(MainWindowTest, EnablingAHiddenTabShowsItBetweenItsNeighbours) {
  ctx.ui.enable("Device");
  runPosted();
  QTabWidget* left = window->leftNotebook();
  EXPECT_TRUE(left->isTabVisible(2));
  EXPECT_EQ(left->currentIndex(), 2);
  EXPECT_EQ(left->tabText(1), "Settings");
}

TEST_F(MainWindowTest, TheMenuBarHoldsTheVersionEntryWhichDoesNothing) {
  const auto actions = window->menuBar()->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), "v2026.09.02");
  EXPECT_EQ(actions[0]->menu(), nullptr);
  actions[0]->trigger();
  runPosted();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(ctx.parameters.Get_Parameter("SHUTDOWN").isTrue());
}

TEST_F(MainWindowTest, ClosingRaisesShutdownEndsTheLoopsAndListsTheRest) {
  ctx.threads.start("Lingering", [] { std::this_thread::sleep_for(3s); });
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  window->close();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ctx.parameters.Get_Parameter("SHUTDOWN").isTrue());
  EXPECT_FALSE(window->isVisible());
  EXPECT_GE(took, 1500ms);
  const auto done = out.find("All done. Exiting application.\n");
  ASSERT_NE(done, std::string::npos) << out;
  EXPECT_NE(out.find("Terminating thread Device\n"), std::string::npos) << out;
  // Only the thread that outlived the wait is listed.
  EXPECT_NE(out.find("\nLingering\n", done), std::string::npos) << out;
  EXPECT_EQ(out.find("\nDevice\n", done), std::string::npos) << out;
}

TEST_F(MainWindowTest, ClosingWhileConnectedRunsTheDisconnectSequence) {
  bool disconnected = false;
  window->setDisconnectHook([&] {
    disconnected = true;
    ctx.parameters.Add_Parameter("Connected", false);
  });
  ctx.parameters.Add_Parameter("Connected", true);
  testing::internal::CaptureStdout();
  window->close();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(disconnected);
  EXPECT_FALSE(ctx.parameters.Get_Parameter("Connected").isTrue());
}

TEST_F(MainWindowTest, ClosingWhileNotConnectedSkipsTheDisconnect) {
  bool disconnected = false;
  window->setDisconnectHook([&] { disconnected = true; });
  testing::internal::CaptureStdout();
  window->close();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(disconnected);
}
