#pragma once
// The CLI tab: one raw register request to the connected laser. The operator picks a
// register and a direction, types the data and presses Send; the tab shows the result,
// the status and the two frame words. The request runs on the GUI thread, so the
// window waits for it (the poll pause plus at most the request queue's bound).

#include <chrono>
#include <memory>

#include "RemoteLockNotice.h"
#include "TabModule.h"
#include "session/RegisterCommand.h"

namespace lorvex::gui {

class WindowCLI : public TabModule {
 public:
  // How long a press waits for a graph poll under way before its request.
  static constexpr std::chrono::milliseconds kPollWait{500};

  explicit WindowCLI(AppContext& ctx);
  // Tests shorten the wait.
  WindowCLI(AppContext& ctx, std::chrono::milliseconds pollWait);

  // The Send button's handler; GUI thread.
  void SendCommand();

  // The widgets, for the window's tests; null before init.
  QComboBox* registerMenu() const { return register_; }
  QLineEdit* dataEntry() const { return data_; }
  QComboBox* directionMenu() const { return direction_; }
  QPushButton* sendButton() const { return send_; }
  QLabel* resultField() const { return result_; }
  QLabel* statusField() const { return status_; }
  QLabel* sentField() const { return sent_; }
  QLabel* receivedField() const { return received_; }

 private:
  void build(QWidget* page) override;

  session::RegisterCommand command_;

  QComboBox* register_ = nullptr;
  QLineEdit* data_ = nullptr;
  QComboBox* direction_ = nullptr;
  QPushButton* send_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* sent_ = nullptr;
  QLabel* received_ = nullptr;
  std::unique_ptr<RemoteLockNotice> remoteNotice_;
};

}  // namespace lorvex::gui
