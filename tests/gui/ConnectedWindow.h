#pragma once
// The whole window as the console builds it, at its default size on a laptop's screen
// (1366 x 768), and connected through its Connection tab to a simulated device.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "PtyServer.h"
#include "TempDir.h"
#include "WindowConnection.h"
#include "WindowList.h"

namespace lorvex::testing {

class ConnectedWindow : public ::testing::Test {
 protected:
  static constexpr QSize kScreen{1366, 768};

  TempDir dir;
  gui::AppContext ctx{dir.path()};
  gui::MainWindow* window = nullptr;
  gui::WindowConnection* tab = nullptr;
  QSize size;  // the default size

  void SetUp() override {
    using namespace std::chrono_literals;
    ctx.configuration.start();
    session::addStartupParameters(ctx.parameters);
    ctx.listPorts = [] { return std::vector<PortInfo>{}; };
    window = new gui::MainWindow(ctx);
    window->setExitHook([](int) {});
    window->setShutdownWait(100ms);
    window->show();
    runPosted();
    window->buildTabs();
    // As on the laptop's screen, whatever screen the test platform offers.
    window->resize(window->defaultSize(kScreen));
    runPosted();
    size = window->size();
    tab = dynamic_cast<gui::WindowConnection*>(window->windowList().module("WindowConnection"));
    ASSERT_NE(tab, nullptr);
  }
  void TearDown() override {
    using namespace std::chrono_literals;
    EXPECT_TRUE(endLoops(ctx, 15s));
    delete window;
  }

  // Presses Connect for the server's port and waits until the window shows the connection.
  void connectTo(sim::PtyServer& server) {
    using namespace std::chrono_literals;
    tab->portMenu()->setEditText(QString::fromStdString(server.portPath()));
    emit tab->portMenu()->lineEdit()->textEdited(QString::fromStdString(server.portPath()));
    tab->connectButton()->click();
    ASSERT_TRUE(waitFor([&] { return tab->phase() == gui::WindowConnection::Phase::Connected; }, 60s));
  }
};

}  // namespace lorvex::testing
