// The window's side of the remote control: the Connection tab's box follows the server
// (address, clients, who holds the write lock), Local takes the lock for the window and
// Release gives it back, and while a remote client holds the lock the Settings and CLI
// tabs say so beside their write controls.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <string>

#include "ConnectedWindow.h"
#include "EnvSetting.h"
#include "RemoteControlBox.h"
#include "ScpiTestClient.h"

using namespace std::chrono_literals;
using lorvex::testing::ConnectedWindow;
using lorvex::testing::ScpiTestClient;
using lorvex::testing::waitFor;

namespace {

class RemoteBox : public ConnectedWindow {
 protected:
  // The rendezvous stays in the test's folder.
  lorvex::testing::EnvSetting rendezvous{"LORVEX_REMOTE_DIR", (dir.path() / "remote").string()};

  lorvex::gui::RemoteControlBox& box() { return *tab->remoteBox(); }
  std::string text(QLabel* l) { return l->text().toStdString(); }
  // The notices beside the Settings and the CLI tabs' write controls.
  QList<QLabel*> notices() { return window->findChildren<QLabel*>("remoteLockNotice"); }
  bool noticesSay(const std::string& part) {
    const auto all = notices();
    for (QLabel* n : all)
      if (n->isHidden() || n->text().toStdString().find(part) == std::string::npos) return false;
    return all.size() == 2;
  }
  bool noticesHidden() {
    for (QLabel* n : notices())
      if (!n->isHidden()) return false;
    return true;
  }
};

}  // namespace

TEST_F(RemoteBox, FollowsTheServerTheClientsAndTheLock) {
  EXPECT_FALSE(box().onBox()->isChecked());
  EXPECT_EQ(text(box().addressLine()), "off");
  EXPECT_TRUE(noticesHidden());

  const auto started = ctx.remote.start("127.0.0.1:0");
  ASSERT_TRUE(started.ok) << started.message;
  const std::string address = ctx.remote.status().address;
  ASSERT_TRUE(waitFor([&] { return box().onBox()->isChecked() && text(box().addressLine()) == "on " + address; }, 10s));

  ScpiTestClient client(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
  ASSERT_EQ(client.ask(":SYST:LOCK:REQ?"), "1");
  const std::string holder = "127.0.0.1:" + std::to_string(client.localPort());
  ASSERT_TRUE(waitFor([&] { return text(box().lockLine()) == "Write lock: " + holder; }, 10s));
  EXPECT_EQ(text(box().clientsLine()), "Clients: 1");
  EXPECT_TRUE(waitFor([&] { return noticesSay("Remote client " + holder + " holds the write lock"); }, 10s));

  // Local: the window's, and the client's writes are refused.
  box().localButton()->click();
  ASSERT_TRUE(waitFor([&] { return text(box().lockLine()) == "Write lock: local"; }, 10s));
  EXPECT_EQ(box().localButton()->text().toStdString(), "Release");
  EXPECT_TRUE(noticesHidden());
  EXPECT_EQ(client.ask(":ITLA:REG 0x30,1;:SYST:ERR?"), "-200,\"Execution error;the write lock is held by local\"");
  box().localButton()->click();
  ASSERT_TRUE(waitFor([&] { return text(box().lockLine()) == "Write lock: none"; }, 10s));
  EXPECT_EQ(box().localButton()->text().toStdString(), "Local");

  client.close();
  EXPECT_TRUE(waitFor([&] { return text(box().clientsLine()) == "Clients: 0"; }, 10s));
  // Unticking the box stops the server.
  box().onBox()->click();
  EXPECT_TRUE(waitFor([&] { return !ctx.remote.status().running && text(box().addressLine()) == "off"; }, 10s));
}

TEST_F(RemoteBox, SaysWhyTheServerDidNotStart) {
  const auto refused = ctx.remote.start("0.0.0.0:0");
  ASSERT_FALSE(refused.ok);
  EXPECT_TRUE(waitFor([&] { return text(box().addressLine()) == "off: " + refused.message; }, 10s));
  EXPECT_FALSE(box().onBox()->isChecked());
}
