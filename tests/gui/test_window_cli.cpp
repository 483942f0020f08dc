// The CLI tab in the window, against a simulated laser on a pseudo-terminal behind the
// console's own router: the grid init builds, presses that read and write registers
// and show the result, status and frame words, the press's own hold of DoNotTest given back, the
// press without a link, and data that is no number. The parsing and renderings are
// tested without a window in the core tests (test_register_command.cpp).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "TempDir.h"
#include "WindowCLI.h"
#include "link/Frame.h"
#include "session/RegisterCommand.h"
#include "session/StartupParameters.h"
#include "state/ParameterKeys.h"

using lorvex::gui::AppContext;
using lorvex::gui::WindowCLI;
using lorvex::session::wordText;
using lorvex::testing::runPosted;
using namespace std::chrono_literals;
namespace keys = lorvex::keys;

namespace {

lorvex::FrameWord request(int reg, int data, bool write) {
  return lorvex::frameWord(lorvex::buildRequest(reg, data, write));
}
lorvex::FrameWord reply(int status, int reg, int data) {
  return lorvex::frameWord(lorvex::buildReply(status, reg, data));
}

class CliTabTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  sim::LaserModel* laser = nullptr;  // owned by the server
  std::unique_ptr<sim::PtyServer> server;
  QTabWidget book;
  std::unique_ptr<WindowCLI> tab;

  void SetUp() override { lorvex::session::addStartupParameters(ctx.parameters); }
  void TearDown() override {
    tab.reset();
    ctx.router.ITLADisconnect();
    if (server) server->stop();
  }

  // A laser with steady readings on the router; the tab without the poll pause.
  void connectLaser() {
    sim::LaserConfig cfg;
    cfg.powerWobble = 0;
    cfg.tempWobble = 0;
    auto model = std::make_unique<sim::LaserModel>(cfg);
    laser = model.get();
    server = std::make_unique<sim::PtyServer>(std::move(model));
    server->start();
    ASSERT_TRUE(ctx.router.openFixed(server->portPath(), 9600));
  }
  void build(bool active = true) {
    tab = std::make_unique<WindowCLI>(ctx, 0ms);
    tab->init(&book, active);
  }
  // Picks the entries as an operator would and presses Send; the press returns once
  // the request is done, on this (the GUI) thread.
  void press(const char* reg, const char* data, const char* direction) {
    tab->registerMenu()->setCurrentText(reg);
    ASSERT_EQ(tab->registerMenu()->currentText(), reg);
    tab->dataEntry()->setText(data);
    tab->directionMenu()->setCurrentText(direction);
    ASSERT_EQ(tab->directionMenu()->currentText(), direction);
    tab->sendButton()->click();
  }
  std::tuple<std::string, std::string, std::string, std::string> fields() const {
    return {tab->resultField()->text().toStdString(), tab->statusField()->text().toStdString(),
            tab->sentField()->text().toStdString(), tab->receivedField()->text().toStdString()};
  }
};

}  // namespace

TEST_F(CliTabTest, InitBuildsTheGridHiddenAndRegistered) {
  build(false);
  ASSERT_EQ(book.count(), 1);
  EXPECT_EQ(book.tabText(0), "CLI");
  EXPECT_EQ(book.widget(0), tab->page());
  EXPECT_FALSE(book.isTabVisible(0));
  EXPECT_FALSE(ctx.ui.state("CLI"));
  ctx.ui.enable("CLI");
  runPosted();
  EXPECT_TRUE(book.isTabVisible(0));

  auto* grid = qobject_cast<QGridLayout*>(tab->page()->layout());
  ASSERT_NE(grid, nullptr);
  const auto labelAt = [grid](int row, int column) {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text().toStdString() : std::string("(none)");
  };
  EXPECT_EQ(labelAt(1, 0), "Register");
  EXPECT_EQ(labelAt(1, 1), "Data");
  EXPECT_EQ(labelAt(1, 2), "Read \\ Write");
  EXPECT_EQ(labelAt(5, 0), "Return message");
  EXPECT_EQ(labelAt(7, 0), "Error message");
  EXPECT_EQ(labelAt(10, 0), "Bytes sent");
  EXPECT_EQ(labelAt(11, 0), "Bytes received");

  struct Cell {
    int row, column, columns;
    QWidget* widget;
  } cells[] = {
      {2, 0, 1, tab->registerMenu()}, {2, 1, 1, tab->dataEntry()},      {2, 2, 1, tab->directionMenu()},
      {3, 0, 3, tab->sendButton()},   {5, 2, 1, tab->resultField()},    {7, 2, 1, tab->statusField()},
      {10, 2, 1, tab->sentField()},   {11, 2, 1, tab->receivedField()},
  };
  for (const Cell& c : cells) {
    const int index = grid->indexOf(c.widget);
    ASSERT_GE(index, 0) << c.row << "," << c.column;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    EXPECT_EQ(std::tuple(row, column, columns), std::tuple(c.row, c.column, c.columns)) << c.row << "," << c.column;
  }
  for (int spacer : {0, 4, 6, 8, 9}) EXPECT_GE(grid->rowMinimumHeight(spacer), 40) << spacer;
  EXPECT_EQ(tab->page()->font().pointSize(), 15);

  ASSERT_EQ(tab->registerMenu()->count(), 83);
  EXPECT_EQ(tab->registerMenu()->currentText(), "0x00 NOP");
  EXPECT_EQ(tab->registerMenu()->itemText(82), "0xFD Debug");
  ASSERT_EQ(tab->directionMenu()->count(), 2);
  EXPECT_EQ(tab->directionMenu()->currentText(), "0 Read");
  EXPECT_EQ(tab->directionMenu()->itemText(1), "1 Write");
  EXPECT_TRUE(tab->dataEntry()->text().isEmpty());
  EXPECT_EQ(fields(), std::tuple("", "", "", ""));
}

TEST_F(CliTabTest, PressesReadAndWriteTheLaserAndShowTheWords) {
  connectLaser();
  build();
  const struct {
    const char *reg, *data, *direction;
    lorvex::FrameWord sent;
    std::string result, status;
  } cases[] = {
      {"0x00 NOP", "0", "0 Read", 0, "0", "0"},  // the frame 00 00 00 00
      {"0x32 ResEna", "8", "1 Write", request(0x32, 8, true), "8", "0"},
      {"0x27 WThermTh", "0", "0 Read", request(0x27, 0, false), "0", "1"},  // the laser lacks it: XE
      // The same frame from either notation; the read carries its data.
      {"0x31 PWR", "0x3001", "0 Read", request(0x31, 0x3001, false), "", "0"},
      {"0x31 PWR", "12289", "0 Read", request(0x31, 0x3001, false), "", "0"},
      {"0x31 PWR", "abc0x10", "0 Read", request(0x31, 0x10, false), "", "0"},
      // An AEA string of seven bytes comes in pairs: the eighth, a zero, shows escaped.
      {"0x03 Model", "0", "0 Read", request(0x03, 0, false), "LXTR700\\x00", "0"},
  };
  for (const auto& c : cases) {
    press(c.reg, c.data, c.direction);
    const auto [result, status, sent, received] = fields();
    EXPECT_EQ(sent, wordText(c.sent)) << c.reg << " " << c.data;
    EXPECT_EQ(sent.size(), 10u) << sent;
    EXPECT_EQ(received, wordText(ctx.router.lastpackets().second)) << c.reg << " " << c.data;
    EXPECT_EQ(status, c.status) << c.reg << " " << c.data;
    if (!c.result.empty()) {
      EXPECT_EQ(result, c.result) << c.reg << " " << c.data;
    }
  }
  // The write reached the laser, and its answer is the word shown.
  EXPECT_EQ(laser->registerValue(0x32), 8);
  press("0x32 ResEna", "8", "1 Write");
  EXPECT_EQ(fields(), std::tuple("8", "0", "0x81320008", wordText(reply(0, 0x32, 8))));
}

// A download or calibration holding the pause keeps it across a press; the press gives
// back only its own hold.
TEST_F(CliTabTest, OnlyThePressesHoldOfDoNotTestIsGivenBack) {
  connectLaser();
  build();
  for (const bool held : {true, false}) {
    lorvex::PollingPause::Hold other;
    if (held) other = ctx.pollingPause.hold();
    press("0x00 NOP", "0", "0 Read");
    EXPECT_EQ(std::get<2>(fields()), "0x00000000");
    EXPECT_EQ(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue(), held);
    EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::DoNotTest).isBool());
  }
}

TEST_F(CliTabTest, WithoutALinkThePressShowsNoValue) {
  build();
  press("0x00 NOP", "0", "0 Read");
  EXPECT_EQ(std::get<0>(fields()), "no reply (no laser connected)");

  // After a disconnect the tab stays and a press says the same, with no status or
  // words left over from the request before.
  connectLaser();
  press("0x42 OOP", "0", "0 Read");
  EXPECT_EQ(std::get<2>(fields()), wordText(request(0x42, 0, false)));
  ctx.router.ITLADisconnect();
  press("0x42 OOP", "0", "0 Read");
  EXPECT_EQ(fields(), std::tuple("no reply (no laser connected)", "", "", ""));
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
}

TEST_F(CliTabTest, DataThatIsNoNumberSendsNothing) {
  connectLaser();
  build();
  press("0x00 NOP", "0", "0 Read");
  const std::size_t exchanges = ctx.comsLog.length();
  ctx.parameters.Add_Parameter(keys::DoNotTest, true);

  for (const char* data : {"12a", "70000", ""}) {
    press("0x32 ResEna", data, "1 Write");
    EXPECT_EQ(fields(), std::tuple(lorvex::session::dataProblem(data), "", "", "")) << data;
  }
  EXPECT_EQ(ctx.comsLog.length(), exchanges);
  EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::DoNotTest).isTrue());
  EXPECT_EQ(laser->registerValue(0x32), 0);

  // The entry shows such data red as it is typed, and blue again once it is a number.
  tab->dataEntry()->setText("12a");
  EXPECT_EQ(tab->dataEntry()->palette().color(QPalette::Text), QColor(Qt::red));
  tab->dataEntry()->setText("0x12");
  EXPECT_EQ(tab->dataEntry()->palette().color(QPalette::Text), QColor(Qt::blue));
}

// An engineer's plain read: an empty field reads with data 0, and Enter in the field
// sends as the button does.
TEST_F(CliTabTest, AnEmptyFieldReadsZeroAndEnterSends) {
  connectLaser();
  build();
  press("0x42 OOP", "", "0 Read");
  EXPECT_EQ(std::get<2>(fields()), wordText(request(0x42, 0, false)));
  EXPECT_EQ(std::get<1>(fields()), "0");

  tab->registerMenu()->setCurrentText("0x01 DevType");
  tab->dataEntry()->setText("");
  emit tab->dataEntry()->returnPressed();
  EXPECT_EQ(std::get<2>(fields()), wordText(request(0x01, 0, false)));
}

// A refusal or a long result stays within the result field: it breaks into lines there
// rather than widening the column (and the tab) or squeezing the entries.
TEST_F(CliTabTest, LongResultsStayWithinTheField) {
  build();
  QWidget* page = tab->page();
  page->show();
  const auto settle = [page] {
    runPosted();
    page->layout()->activate();
    page->resize(page->sizeHint());
    runPosted();
  };
  settle();
  const int pageWidth = page->minimumSizeHint().width();
  const int fieldWidth = tab->resultField()->width();
  const int entryWidth = tab->dataEntry()->width();
  for (const char* data : {"12a", ""}) {
    press("0x32 ResEna", data, "1 Write");
    settle();
    EXPECT_EQ(tab->resultField()->text().toStdString(), lorvex::session::dataProblem(data));
    EXPECT_EQ(page->minimumSizeHint().width(), pageWidth) << data;
    EXPECT_EQ(tab->resultField()->width(), fieldWidth) << data;
    EXPECT_GE(tab->dataEntry()->width(), entryWidth) << data;
  }
  press("0x00 NOP", "0", "0 Read");  // no link: the longest result the tab shows
  settle();
  EXPECT_EQ(page->minimumSizeHint().width(), pageWidth);
  EXPECT_GE(tab->dataEntry()->width(), entryWidth);
  EXPECT_GT(tab->resultField()->height(), tab->statusField()->height()) << "the text takes more lines";
}
