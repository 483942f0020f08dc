// The tab registry: look-ups by name, flags set at call time, notebook changes on
// the GUI thread in call order, hidden tabs returning to their former place.

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QWidget>
#include <memory>
#include <thread>

#include "GuiTestSupport.h"
#include "UserInterface.h"

using lorvex::gui::UserInterface;
using lorvex::testing::runPosted;

namespace {

// ui is declared last and so destroyed first, before the notebooks whose addresses it was given.
// The pages are plain pointers because addTab hands each one to its QTabWidget, which deletes it.
struct Books {
  QTabWidget left;
  QTabWidget right;
  QWidget* a = new QWidget;
  QWidget* b = new QWidget;
  QWidget* c = new QWidget;
  QWidget* r1 = new QWidget;
  QWidget* r2 = new QWidget;
  UserInterface ui;

  // Left: A (visible), B (hidden), C (visible); right: R1 (hidden), R2 (visible).
  Books() {
    left.addTab(a, "A");
    left.addTab(b, "B");
    left.addTab(c, "C");
    right.addTab(r1, "R1");
    right.addTab(r2, "R2");
    ui.register_("A", &left, a);
    ui.register_("B", &left, b);
    // B is hidden only after it is registered. QTabWidget keeps a hidden tab's index, so C is
    // still 2 when its turn comes.
    left.setTabVisible(1, false);
    ui.register_("C", &left, c);
    ui.register_("R1", &right, r1);
    right.setTabVisible(0, false);
    ui.register_("R2", &right, r2);
    // Hiding a current tab moves the selection, so both notebooks get a known starting tab here.
    left.setCurrentIndex(0);
    right.setCurrentIndex(1);
  }
};

}  // namespace

TEST(UserInterface, UnknownNamesPrintTheirLineAndChangeNothing) {
  Books books;
  struct Case {
    const char* operation;
    std::string expected;
  };
  const Case cases[] = {
      {"enable", "No tab found for Nope\n"},
      {"disable", "No tab found for Nope\n"},
      {"activate", "trying to activate tab that does not exist\n"},
      {"state", "No tab found for Nope\n"},
  };
  // One Books serves all four cases, so a change left behind by one operation would also show in
  // the next one's checks.
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    const std::string op = c.operation;
    // Starts true so that the false expected for "state" can only come from the call.
    bool result = true;
    if (op == "enable") books.ui.enable("Nope");
    if (op == "disable") books.ui.disable("Nope");
    if (op == "activate") books.ui.activate("Nope");
    if (op == "state") result = books.ui.state("Nope");
    // Runs before the checks, so a notebook change posted for an unknown name would be caught too.
    runPosted();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << op;
    if (op == "state") {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(books.left.currentIndex(), 0) << op;
    EXPECT_FALSE(books.left.isTabVisible(1)) << op;
    EXPECT_TRUE(books.left.isTabVisible(2)) << op;
  }
}

TEST(UserInterface, NamesCompareExactlyWithCase) {
  Books books;
  testing::internal::CaptureStdout();
  books.ui.enable("b");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No tab found for b\n");
  EXPECT_FALSE(books.ui.state("B"));
}

// The flag records enable and activate calls, not what the notebook shows: A has been visible from
// the start, yet reads false.
TEST(UserInterface, AVisibleTabNeverEnabledReadsFalse) {
  Books books;
  EXPECT_TRUE(books.left.isTabVisible(0));
  EXPECT_FALSE(books.ui.state("A"));
}

TEST(UserInterface, EnableReturnsAHiddenTabToItsPlaceAndSelectsIt) {
  Books books;
  books.ui.enable("B");
  // Read before runPosted(): the flag changes inside the call, while the notebook may follow
  // later.
  EXPECT_TRUE(books.ui.state("B"));
  runPosted();
  EXPECT_EQ(books.left.count(), 3);
  EXPECT_EQ(books.left.indexOf(books.b), 1);
  EXPECT_EQ(books.left.tabText(0), "A");
  EXPECT_EQ(books.left.tabText(1), "B");
  EXPECT_EQ(books.left.tabText(2), "C");
  EXPECT_TRUE(books.left.isTabVisible(1));
  EXPECT_EQ(books.left.currentWidget(), books.b);

  // A second enable only selects it again.
  books.left.setCurrentIndex(2);
  // C was selected just before, so B being current afterwards proves that enabling an already
  // visible tab still selects it.
  books.ui.enable("B");
  runPosted();
  EXPECT_EQ(books.left.count(), 3);
  EXPECT_EQ(books.left.indexOf(books.b), 1);
  EXPECT_EQ(books.left.currentWidget(), books.b);
}

TEST(UserInterface, DisableHidesAndClearsTheFlag) {
  Books books;
  // Enabling first gives disable a set flag to clear. The later call also decides the visibility,
  // so C ends hidden but keeps index 2.
  books.ui.enable("C");
  books.ui.disable("C");
  EXPECT_FALSE(books.ui.state("C"));
  runPosted();
  EXPECT_FALSE(books.left.isTabVisible(2));
  EXPECT_EQ(books.left.indexOf(books.c), 2);
}

TEST(UserInterface, ActivateSelectsAndSetsTheFlag) {
  Books books;
  books.ui.activate("C");
  EXPECT_TRUE(books.ui.state("C"));
  runPosted();
  EXPECT_EQ(books.left.currentWidget(), books.c);
}

TEST(UserInterface, AWorkerSeesItsEnableAtOnceAndTheNotebookFollows) {
  Books books;
  bool seen = false;
  std::thread worker([&] {
    books.ui.enable("B");
    seen = books.ui.state("B");
  });
  // The GUI thread is blocked here, so enable() must return without waiting for it. The join also
  // makes it correct to read seen without a lock.
  worker.join();
  EXPECT_TRUE(seen);
  // Nothing changes on screen until the GUI thread runs the posted change.
  EXPECT_FALSE(books.left.isTabVisible(1));
  runPosted();
  EXPECT_TRUE(books.left.isTabVisible(1));
  EXPECT_EQ(books.left.currentWidget(), books.b);
}

TEST(UserInterface, EachNotebookShowsTheLastTabEnabledOrActivatedInCallOrder) {
  Books books;
  // Left receives B, C, A and ends on A; right receives R1, R2 and ends on R2. Tabs passed over on
  // the way stay visible, as B and R1 show.
  std::thread worker([&] {
    books.ui.enable("B");
    books.ui.enable("R1");
    books.ui.enable("C");
    books.ui.activate("A");
    books.ui.enable("R2");
  });
  worker.join();
  runPosted();
  EXPECT_EQ(books.left.currentWidget(), books.a);
  EXPECT_EQ(books.right.currentWidget(), books.r2);
  EXPECT_TRUE(books.left.isTabVisible(1));
  EXPECT_TRUE(books.right.isTabVisible(0));
}
