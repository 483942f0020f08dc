#pragma once
// The CLI tab: one raw register request to the connected laser. The operator picks a
// register and a direction, types the data and presses Send; the tab shows the result,
// the status and the two frame words. The request runs on the GUI thread, so the
// window waits for it (the poll pause plus at most the request queue's bound).

#include <QMetaObject>
#include <chrono>
#include <vector>

#include "TabModule.h"
#include "session/RegisterCommand.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace lorvex::gui {

struct AppContext;

class WindowCLI : public TabModule {
 public:
  // How long a press waits for a graph poll under way before its request.
  static constexpr std::chrono::milliseconds kPollWait{500};

  explicit WindowCLI(AppContext& ctx);
  // Tests shorten the wait.
  WindowCLI(AppContext& ctx, std::chrono::milliseconds pollWait);
  ~WindowCLI() override;
  WindowCLI(const WindowCLI&) = delete;
  WindowCLI& operator=(const WindowCLI&) = delete;

  void init(QTabWidget* notebook, bool active) override;

  // The Send button's handler; GUI thread.
  void SendCommand();

  // The widgets, for the window's tests; null before init.
  QWidget* page() const { return page_; }
  QComboBox* registerMenu() const { return register_; }
  QLineEdit* dataEntry() const { return data_; }
  QComboBox* directionMenu() const { return direction_; }
  QPushButton* sendButton() const { return send_; }
  QLabel* resultField() const { return result_; }
  QLabel* statusField() const { return status_; }
  QLabel* sentField() const { return sent_; }
  QLabel* receivedField() const { return received_; }

 private:
  void build(QWidget* page);

  AppContext& ctx_;
  session::RegisterCommand command_;

  QWidget* page_ = nullptr;
  QComboBox* register_ = nullptr;
  QLineEdit* data_ = nullptr;
  QComboBox* direction_ = nullptr;
  QPushButton* send_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* sent_ = nullptr;
  QLabel* received_ = nullptr;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace lorvex::gui
