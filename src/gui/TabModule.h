#pragma once
// Every tab module: built once on the GUI thread, in the window list's order. What
// every tab has lives here: the console's objects, its page, and the connections of its
// widgets' signals to it, which end with the tab.
//
// A tab declares its TabWorkers as its own last member, so that its threads are stopped
// and waited for first, while everything they use (this base included) still exists.

#include <QMetaObject>
#include <string>
#include <vector>

// The widgets and objects the tabs' headers name.
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QTabWidget;
class QWidget;

namespace lorvex {
class LinkRate;
class RegisterLink;
}  // namespace lorvex

namespace lorvex::gui {

struct AppContext;

class TabModule {
 public:
  // Disconnects the connections kept: the page (the notebook's) may outlive the tab.
  virtual ~TabModule();
  TabModule(const TabModule&) = delete;
  TabModule& operator=(const TabModule&) = delete;

  // Creates the page in `notebook` under the tab's title, registers it with the
  // window's tab list under the tab's name, hides it unless `active`, builds its
  // widgets and starts its background loops.
  virtual void init(QTabWidget* notebook, bool active);

  // The page, for the window's tests and the test hook; null before init.
  QWidget* page() const { return page_; }

 protected:
  // `title` on the notebook's tab, `name` in the window's tab list.
  TabModule(AppContext& ctx, const char* title, std::string name);

  // The page's widgets, once, on the GUI thread.
  virtual void build(QWidget* page) = 0;
  // Once the widgets exist: the background loops and the hooks other tabs call.
  virtual void start() {}

  AppContext& ctx_;
  QWidget* page_ = nullptr;
  // GUI thread: the connections from the widgets' signals to the tab.
  std::vector<QMetaObject::Connection> connections_;

 private:
  const char* title_;
  std::string name_;
};

}  // namespace lorvex::gui
