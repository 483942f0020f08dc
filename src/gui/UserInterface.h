#pragma once
// The tab registry: the one place that shows, hides and selects tabs by name.
// Callable from any thread: the enabled flag changes at once, the notebook change
// is applied on the GUI thread in call order.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTabWidget;
class QWidget;

namespace lorvex::gui {

class UserInterface {
 public:
  void register_(const std::string& name, QTabWidget* book, QWidget* tab);  // "register" is a C++ keyword
  void enable(const std::string& name);
  void disable(const std::string& name);
  void activate(const std::string& name);
  bool state(const std::string& name);

 private:
  struct Entry {
    std::string name;
    QTabWidget* book;
    QWidget* tab;
    std::atomic<bool> enabled{false};
  };
  Entry* find(const std::string& name);

  std::mutex mutex_;  // guards the list (appended only at start-up)
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace lorvex::gui
