#include "WindowCommunications.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include "AppContext.h"
#include "Style.h"
#include "session/CommunicationRows.h"

namespace lorvex::gui {

namespace {

constexpr int kSpacerColumn = 5;
constexpr int kReceivedColumn = 6;
constexpr int kDescriptionColumn = 11;

QLabel* fieldCell(const std::string& text, QWidget* parent) {
  auto* cell = new QLabel(QString::fromStdString(text), parent);
  cell->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  cell->setLineWidth(2);
  cell->setAlignment(Qt::AlignCenter);
  return cell;
}

}  // namespace

WindowCommunications::WindowCommunications(AppContext& ctx) : TabModule(ctx, "Communication", "Communication") {}

void WindowCommunications::init(QTabWidget* notebook, bool active) {
  TabModule::init(notebook, active);
  // Any tab change in this notebook, whichever tab it selects: the rows are a snapshot
  // taken as the operator moves around, not a live view.
  connections_.push_back(QObject::connect(notebook, &QTabWidget::currentChanged, page_, [this] { UpdateInfo(); }));
}

void WindowCommunications::start() { UpdateInfo(); }

void WindowCommunications::build(QWidget* page) {
  // The cells keep the toolkit's own font (the notebook hands its larger one down);
  // only the two captions take the console's text font.
  page->setFont(QApplication::font());
  auto* grid = new QGridLayout(page);
  grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  const auto caption = [page, grid](const char* text, int column) {
    auto* label = new QLabel(text, page);
    label->setFont(Style::textFont(15));
    grid->addWidget(label, 0, column, 1, 5);
  };
  caption("Transmit to module", 0);
  caption("Receive from module", kReceivedColumn);

  const char* const sentHeadings[] = {"Packet", "Checksum", "Status", "Register", "Data"};
  const char* const receivedHeadings[] = {"Packet", "CS", "Status", "Register", "Data"};
  for (int i = 0; i < 5; ++i) {
    grid->addWidget(new QLabel(sentHeadings[i], page), 1, i);
    grid->addWidget(new QLabel(receivedHeadings[i], page), 1, kReceivedColumn + i);
  }
}

void WindowCommunications::UpdateInfo() {
  if (!page_) return;
  // One hold of the ring's lock: a trim between two reads cannot shift the indices.
  const auto ring = ctx_.comsLog.entries();
  int rowid = session::kFirstExchangeRow;
  for (const std::size_t i : session::shownEntries(ring.size()))
    place_table_entry(page_, rowid++, ring[i].tx, ring[i].rx, ring[i].chassis, ring[i].client);
}

void WindowCommunications::place_table_entry(QWidget* tab, int rowid, FrameWord sendpacket, FrameWord receivepacket,
                                             bool chassis, const std::string& client) {
  auto* grid = qobject_cast<QGridLayout*>(tab->layout());
  if (!grid) return;
  Row& cells = tableentries_[rowid];
  for (QLabel*& cell : cells) {
    delete cell;  // leaves the grid with it
    cell = nullptr;
  }

  // In reading order, as the grid shows them.
  const auto sent = session::wordCells(sendpacket);
  const auto received = session::wordCells(receivepacket);
  for (std::size_t i = 0; i < sent.size(); ++i) cells[i] = fieldCell(sent[i], tab);
  cells[kSpacerColumn] = new QLabel("     ", tab);
  for (std::size_t i = 0; i < received.size(); ++i) cells[kReceivedColumn + i] = fieldCell(received[i], tab);
  cells[kDescriptionColumn] =
      new QLabel(QString::fromStdString(session::exchangeDescription(sendpacket, receivepacket, chassis, client)), tab);
  cells[kDescriptionColumn]->setContentsMargins(8, 0, 0, 0);
  for (int column = 0; column < kSlots; ++column)
    grid->addWidget(cells[static_cast<std::size_t>(column)], rowid, column);
}

const WindowCommunications::Row* WindowCommunications::row(int rowid) const {
  const auto it = tableentries_.find(rowid);
  return it == tableentries_.end() ? nullptr : &it->second;
}

}  // namespace lorvex::gui
