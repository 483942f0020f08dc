// The window on a laptop's screen (1366 x 768, a task bar and a title bar taking their
// share): at its default size it fits, with every tab of every device family, before
// and after Connect; it keeps that size on connect, on tab changes and on disconnect;
// a page taller than its room scrolls inside its tab, and the left notebook's pages
// (the controls) always show whole across.

#include <gtest/gtest.h>

// Before Qt's headers, which make "emit" a macro.
#include "ScpiDevice.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnectedWindow.h"
#include "Presets.h"
#include "TabScroll.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::gui::MainWindow;
using lorvex::gui::TabScroll;
using lorvex::gui::WindowConnection;
using lorvex::testing::runPosted;
using lorvex::testing::waitFor;
namespace keys = lorvex::keys;

namespace {

// 1366 x 720 left by a task bar, less a title bar and the window's borders.
constexpr QSize kBound{1366 - 16, 720 - 40};

bool within(const QSize& size, const QSize& bound) {
  return size.width() <= bound.width() && size.height() <= bound.height();
}

std::string text(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

struct Family {
  const char* name;
  std::function<std::unique_ptr<sim::Device>()> device;
  const char* tab;  // the registry name of the family's own tab
  // The family's tab has filled in (its one-time set-up has run).
  std::function<bool(MainWindow&)> filled;
};

const QLabel* named(MainWindow& w, const char* name) { return w.findChild<QLabel*>(name); }

bool labelSays(MainWindow& w, const char* name, const char* text) {
  const QLabel* l = named(w, name);
  return l && l->text() == text;
}

std::unique_ptr<sim::Device> preset(const char* name) { return sim::makeRegisterDevice(*sim::registerPreset(name)); }

const Family kFamilies[] = {
    {"lxtr700", [] { return preset("lxtr700"); }, "Settings", [](MainWindow&) { return true; }},
    {"icr", [] { return preset("icr"); }, "ICR", [](MainWindow& w) { return labelSays(w, "icr-class", "Class 20"); }},
    {"icr40", [] { return preset("icr40"); }, "ICR",
     [](MainWindow& w) { return labelSays(w, "icr-class", "Class 40"); }},
    // 24 channels, each with its VOA controls.
    {"analog-voa", [] { return preset("analog-voa"); }, "AnalogArray",
     [](MainWindow& w) {
       const QLabel* last = named(w, "aa-name-23");
       return last && !last->isHidden();
     }},
    {"lxam1xx", [] { return std::make_unique<sim::ScpiDevice>(); }, "LXAM1xx",
     [](MainWindow& w) { return labelSays(w, "lxam-version", "TS 210"); }},
};

class WindowOnALaptop : public lorvex::testing::ConnectedWindow {
 protected:
  // Every shown tab of both notebooks in turn: the window keeps its size, its minimum
  // and every page's fit the screen, and the controls show whole across.
  void checkEveryTab(const std::string& when) {
    SCOPED_TRACE(when);
    runPosted();
    EXPECT_EQ(text(window->size()), text(size));
    EXPECT_TRUE(within(window->minimumSizeHint(), kBound)) << text(window->minimumSizeHint());
    for (QTabWidget* book : {window->leftNotebook(), window->rightNotebook()}) {
      for (int i = 0; i < book->count(); ++i) {
        if (!book->isTabVisible(i)) continue;
        SCOPED_TRACE(book->tabText(i).toStdString());
        book->setCurrentIndex(i);
        runPosted();
        EXPECT_EQ(text(window->size()), text(size));
        EXPECT_TRUE(within(window->minimumSizeHint(), kBound)) << text(window->minimumSizeHint());
        auto* scroll = qobject_cast<TabScroll*>(book->widget(i));
        ASSERT_NE(scroll, nullptr) << "the page scrolls inside its tab";
        EXPECT_TRUE(within(scroll->minimumSizeHint(), kBound)) << text(scroll->minimumSizeHint());
        const QWidget* page = scroll->page();
        // Taller than its room: the page scrolls there, to its end.
        if (page->height() > scroll->viewport()->height()) {
          EXPECT_EQ(scroll->verticalScrollBar()->maximum(), page->height() - scroll->viewport()->height());
        }
        if (book == window->leftNotebook()) {
          EXPECT_LE(page->minimumSizeHint().width(), scroll->viewport()->width()) << "shown whole across";
        }
      }
    }
  }
};

class FamilyOnALaptop : public WindowOnALaptop, public ::testing::WithParamInterface<Family> {};

}  // namespace

TEST_F(WindowOnALaptop, BeforeConnectTheDefaultSizeFitsTheScreen) {
  EXPECT_TRUE(within(size, kBound)) << text(size);
  checkEveryTab("before Connect");
}

TEST_P(FamilyOnALaptop, EveryTabOfTheFamilyFitsAndTheWindowKeepsItsSize) {
  const Family& family = GetParam();
  sim::PtyServer server(family.device());
  server.start();
  testing::internal::CaptureStdout();
  connectTo(server);
  // The family's tab filled in, and the device table where there is one.
  const bool filled = waitFor(
      [&] {
        const bool table = !ctx.ui.state("Device") || ctx.parameters.Get_Parameter(keys::DEVICEPOPULATED).isTrue();
        return ctx.ui.state(family.tab) && table && family.filled(*window);
      },
      30s);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(filled);
  checkEveryTab(std::string("connected to ") + family.name);

  testing::internal::CaptureStdout();
  tab->disconnectButton()->click();
  const bool disconnected = waitFor([&] { return tab->phase() == WindowConnection::Phase::Disconnected; }, 20s);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(disconnected);
  checkEveryTab(std::string("disconnected from ") + family.name);
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyOnALaptop, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });
