#include "UserInterface.h"

#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include "GuiPost.h"
#include "TabScroll.h"
#include "state/Console.h"

namespace lorvex::gui {

namespace {

// The notebook change runs later on the GUI thread; a page that is gone by then is skipped.
void showTab(QPointer<QTabWidget> book, QPointer<QWidget> tab, bool visible, bool select) {
  postToGui([book, tab, visible, select] {
    if (!book || !tab) return;
    const int index = pageIndex(book, tab);
    if (index < 0) return;
    // A hidden tab keeps its index, so showing it again puts it back between its neighbours.
    book->setTabVisible(index, visible);
    if (select) book->setCurrentIndex(index);
  });
}

}  // namespace

void UserInterface::register_(const std::string& name, QTabWidget* book, QWidget* tab) {
  auto entry = std::make_unique<Entry>();
  entry->name = name;
  entry->book = book;
  entry->tab = tab;
  // The entry is filled in before the lock is taken, so the lock covers only the change to the
  // list.
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

// With duplicate names the first registered wins. The pointer is used after the lock is released;
// it survives growth of the list because each entry has its own allocation.
UserInterface::Entry* UserInterface::find(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_)
    if (entry->name == name) return entry.get();
  return nullptr;
}

void UserInterface::enable(const std::string& name) {
  Entry* entry = find(name);
  if (!entry) {
    consoleLine("No tab found for " + name);
    return;
  }
  entry->enabled = true;
  showTab(entry->book, entry->tab, true, true);
}

void UserInterface::disable(const std::string& name) {
  Entry* entry = find(name);
  if (!entry) {
    consoleLine("No tab found for " + name);
    return;
  }
  entry->enabled = false;
  showTab(entry->book, entry->tab, false, false);
}

void UserInterface::activate(const std::string& name) {
  Entry* entry = find(name);
  if (!entry) {
    consoleLine("trying to activate tab that does not exist");
    return;
  }
  entry->enabled = true;
  postToGui([book = QPointer<QTabWidget>(entry->book), tab = QPointer<QWidget>(entry->tab)] {
    if (!book || !tab) return;
    const int index = pageIndex(book, tab);
    if (index >= 0) book->setCurrentIndex(index);
  });
}

bool UserInterface::state(const std::string& name) {
  Entry* entry = find(name);
  if (!entry) {
    consoleLine("No tab found for " + name);
    return false;
  }
  return entry->enabled.load();
}

}  // namespace lorvex::gui
