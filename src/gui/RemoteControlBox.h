#pragma once
// The Connection tab's "Remote control" box: whether the server runs (a box to tick,
// which starts it on the address --serve named, or 127.0.0.1:5025), its address or why
// it did not start, the clients connected, who holds the write lock, and "Local", which
// takes the lock for the window (and, while the window holds it, "Release" gives it
// back). GUI thread.

#include <functional>
#include <string>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace lorvex::gui {

struct AppContext;

class RemoteControlBox {
 public:
  // Adds the box to `grid` at `row`, across `columns`. `startStop(on)` starts or stops
  // the server off the GUI thread (a stop waits for the clients' threads).
  RemoteControlBox(AppContext& ctx, QWidget* page, QGridLayout* grid, int row, int columns,
                   std::function<void(bool)> startStop);
  ~RemoteControlBox();
  RemoteControlBox(const RemoteControlBox&) = delete;
  RemoteControlBox& operator=(const RemoteControlBox&) = delete;

  void refresh();

  QCheckBox* onBox() const { return on_; }
  QLabel* addressLine() const { return address_; }
  QLabel* clientsLine() const { return clients_; }
  QLabel* lockLine() const { return lock_; }
  QPushButton* localButton() const { return local_; }

 private:
  AppContext& ctx_;
  QCheckBox* on_;
  QLabel* address_;
  QLabel* clients_;
  QLabel* lock_;
  QPushButton* local_;
  int view_;
};

}  // namespace lorvex::gui
