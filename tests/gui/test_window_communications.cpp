// The Communication tab in the window: captions and headings over an empty ring, the
// exchange rows drawn newest first when the notebook changes tab (and only then), a
// row's cells replaced in place, and a CLI press seen in the rows over a simulated
// laser on a pseudo-terminal. The cell texts and the choice of entries are tested
// without a window in the core tests (test_communication_rows.cpp).

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "LaserModel.h"
#include "PtyServer.h"
#include "Style.h"
#include "TempDir.h"
#include "WindowCLI.h"
#include "WindowCommunications.h"
#include "link/Frame.h"
#include "session/CommunicationRows.h"
#include "session/StartupParameters.h"

using lorvex::FrameWord;
using lorvex::gui::AppContext;
using lorvex::gui::WindowCLI;
using lorvex::gui::WindowCommunications;
using lorvex::testing::runPosted;
using namespace std::chrono_literals;

namespace {

FrameWord request(int reg, int data, bool write) { return lorvex::frameWord(lorvex::buildRequest(reg, data, write)); }
FrameWord reply(int status, int reg, int data) { return lorvex::frameWord(lorvex::buildReply(status, reg, data)); }

// Exchange k of a test: a read of register k answered with the data 100 + k.
FrameWord sentOf(int k) { return request(k, 0, false); }
FrameWord receivedOf(int k) { return reply(0, k, 100 + k); }

class CommunicationTabTest : public ::testing::Test {
 protected:
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  QTabWidget book;
  QWidget* graph = nullptr;  // another page of the same notebook
  std::unique_ptr<WindowCommunications> tab;

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    graph = new QWidget;
    book.addTab(graph, "Graph");
  }
  void build(bool active = true) {
    tab = std::make_unique<WindowCommunications>(ctx);
    tab->init(&book, active);
  }
  void addExchanges(int from, int to) {
    for (int k = from; k <= to; ++k) ctx.comsLog.Add(receivedOf(k), sentOf(k));
  }
  QGridLayout* grid() const { return qobject_cast<QGridLayout*>(tab->page()->layout()); }
  std::string text(int row, int column) const {
    QLayoutItem* item = grid()->itemAtPosition(row, column);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text().toStdString() : std::string("(none)");
  }
  // The packet cells of the drawn rows, from row 5 down: what register each row read.
  std::vector<std::string> sentPackets() const {
    std::vector<std::string> out;
    for (int row = lorvex::session::kFirstExchangeRow; grid()->itemAtPosition(row, 0); ++row)
      out.push_back(text(row, 0));
    return out;
  }
  static std::vector<std::string> packetsOf(std::initializer_list<int> exchanges) {
    std::vector<std::string> out;
    for (int k : exchanges) out.push_back(lorvex::session::wordCells(sentOf(k))[0]);
    return out;
  }
};

}  // namespace

TEST_F(CommunicationTabTest, WithAnEmptyRingOnlyCaptionsAndHeadings) {
  build();
  ASSERT_EQ(book.count(), 2);
  EXPECT_EQ(book.tabText(1), "Communication");
  EXPECT_TRUE(book.isTabVisible(1));
  EXPECT_FALSE(ctx.ui.state("Communication"));
  ctx.ui.activate("Communication");
  runPosted();
  EXPECT_EQ(book.currentIndex(), 1);

  const auto labels = tab->page()->findChildren<QLabel*>();
  EXPECT_EQ(labels.size(), 12);
  EXPECT_EQ(tab->row(lorvex::session::kFirstExchangeRow), nullptr);

  int row = 0, column = 0, rows = 0, columns = 0;
  for (const auto& [caption, at] : {std::pair("Transmit to module", 0), std::pair("Receive from module", 6)}) {
    EXPECT_EQ(text(0, at), caption);
    grid()->getItemPosition(grid()->indexOf(grid()->itemAtPosition(0, at)->widget()), &row, &column, &rows, &columns);
    EXPECT_EQ(columns, 5) << caption;
    const QFont font = grid()->itemAtPosition(0, at)->widget()->font();
    EXPECT_EQ(font.pointSize(), 15) << caption;
    EXPECT_EQ(font.family(), lorvex::gui::Style::family()) << caption;
  }
  const char* const sent[] = {"Packet", "Checksum", "Status", "Register", "Data"};
  const char* const received[] = {"Packet", "CS", "Status", "Register", "Data"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(text(1, i), sent[i]) << i;
    EXPECT_EQ(text(1, 6 + i), received[i]) << i;
  }
  // The notebook hands down its larger font; the headings keep the toolkit's.
  book.setFont(lorvex::gui::Style::textFont(15));
  EXPECT_EQ(grid()->itemAtPosition(1, 0)->widget()->font().pointSize(), QApplication::font().pointSize());
}

TEST_F(CommunicationTabTest, RowsAreDrawnAtInitAndRedrawnOnEveryTabChange) {
  addExchanges(0, 4);
  build();
  // Five entries: the rows show 4 down to 1, never entry 0.
  EXPECT_EQ(sentPackets(), packetsOf({4, 3, 2, 1}));

  // No timer: new traffic shows only at the next tab change, whichever tab it selects.
  addExchanges(5, 6);
  runPosted();
  EXPECT_EQ(sentPackets(), packetsOf({4, 3, 2, 1}));
  book.setCurrentIndex(1);
  EXPECT_EQ(sentPackets(), packetsOf({6, 5, 4, 3, 2, 1}));
  addExchanges(7, 11);
  book.setCurrentIndex(0);
  EXPECT_EQ(sentPackets(), packetsOf({11, 10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST_F(CommunicationTabTest, EachRowSplitsBothWordsIntoSunkenCells) {
  ctx.comsLog.Add(0, 0);  // entry 0, never drawn
  ctx.comsLog.Add(reply(1, 0x32, 8), request(0x32, 8, true));
  ctx.comsLog.Add(lorvex::kFailedReadWord, request(0x00, 0, false));
  ctx.comsLog.Add(reply(0, 0x42, 0x0546), request(0x42, 0, false));
  build();

  const int first = lorvex::session::kFirstExchangeRow;
  // Newest first: the read of 0x42, answered with status 0 and 0x0546.
  const std::vector<std::string> read42 = {"0x60420000", "0x6", "0x0", "0x42", "0x0000\n0",   "     ",
                                           "0x10420546", "0x1", "0x0", "0x42", "0x0546\n1350"};
  for (int column = 0; column < 11; ++column) EXPECT_EQ(text(first, column), read42[column]) << column;
  EXPECT_EQ(text(first, 11), "0x42 OOP\nread \u00B7 OK");
  // The failed read: the received word's nine digits.
  EXPECT_EQ(text(first + 1, 6), "0x100000000");
  EXPECT_EQ(text(first + 1, 7), "0x1");
  EXPECT_EQ(text(first + 1, 8), "0x0");
  EXPECT_EQ(text(first + 1, 9), "0x00");
  EXPECT_EQ(text(first + 1, 10), "0x00000\n0");
  EXPECT_EQ(text(first + 1, 11), "0x00 NOP\nread \u00B7 no reply");
  // The write: status 0x1 on the sent side, XE on the received one.
  EXPECT_EQ(text(first + 2, 2), "0x1");
  EXPECT_EQ(text(first + 2, 8), "0x1");
  EXPECT_EQ(text(first + 2, 11), "0x32 ResEna\nwrite \u00B7 XE");
  EXPECT_EQ(grid()->itemAtPosition(first + 3, 0), nullptr);

  const WindowCommunications::Row* cells = tab->row(first);
  ASSERT_NE(cells, nullptr);
  for (int column : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}) {
    QLabel* cell = (*cells)[static_cast<std::size_t>(column)];
    EXPECT_EQ(cell->frameShape(), QFrame::Panel) << column;
    EXPECT_EQ(cell->frameShadow(), QFrame::Sunken) << column;
    EXPECT_EQ(cell->lineWidth(), 2) << column;
    // No alignment in the grid: the cell fills its place.
    EXPECT_EQ(grid()->itemAtPosition(first, column)->alignment(), Qt::Alignment()) << column;
  }
}

TEST_F(CommunicationTabTest, PlacingARowAgainReplacesItsCells) {
  build();
  const int first = lorvex::session::kFirstExchangeRow;
  tab->place_table_entry(tab->page(), first, request(0x31, 1000, true), reply(0, 0x31, 1000));
  const int items = grid()->count();
  tab->place_table_entry(tab->page(), first, request(0x30, 2, true), reply(1, 0x30, 2));
  runPosted();
  EXPECT_EQ(grid()->count(), items);
  EXPECT_EQ(tab->page()->findChildren<QLabel*>().size(), 12 + WindowCommunications::kSlots);
  EXPECT_EQ(text(first, 3), "0x30");
  EXPECT_EQ(text(first, 10), "0x0002\n2");
}

TEST_F(CommunicationTabTest, HiddenAtStartWhenNotActive) {
  build(false);
  EXPECT_FALSE(book.isTabVisible(1));
  ctx.ui.enable("Communication");
  runPosted();
  EXPECT_TRUE(book.isTabVisible(1));
  EXPECT_EQ(book.currentIndex(), 1);
}

// The right notebook as the console has it: a CLI press, then a switch to this tab.
TEST_F(CommunicationTabTest, ACliPressShowsAsTheNewestRow) {
  auto model = std::make_unique<sim::LaserModel>();
  sim::PtyServer server(std::move(model));
  server.start();
  ASSERT_TRUE(ctx.router.openFixed(server.portPath(), 9600));

  WindowCLI cli(ctx, 0ms);
  cli.init(&book, true);
  build();
  book.setCurrentWidget(cli.page());
  cli.registerMenu()->setCurrentText("0x42 OOP");
  cli.dataEntry()->setText("0");
  cli.sendButton()->click();  // answered once click() returns: the press runs here
  cli.sendButton()->click();  // a second one, so the first is not entry 0

  book.setCurrentWidget(tab->page());
  const int first = lorvex::session::kFirstExchangeRow;
  EXPECT_EQ(text(first, 0), "0x60420000");
  EXPECT_EQ(text(first, 0), "0x" + cli.sentField()->text().toUpper().mid(2).toStdString());
  EXPECT_EQ(text(first, 6), "0x" + cli.receivedField()->text().toUpper().mid(2).toStdString());
  EXPECT_EQ(text(first, 8), "0x0");
  EXPECT_EQ(text(first, 9), "0x42");
  EXPECT_EQ(text(first, 11), "0x42 OOP\nread \u00B7 OK");

  ctx.router.ITLADisconnect();
  server.stop();
}
