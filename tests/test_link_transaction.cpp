// A transaction of the router over a real pseudo-terminal: its requests go out with no
// other caller's frame between them, they carry their client into the packet ring and
// the COMS file, and a closed link or a close under way sends nothing more.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "LaserModel.h"
#include "LinkStack.h"
#include "PtyServer.h"
#include "WaitUntil.h"
#include "link/ITLAConstants.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

struct TransactionTest : ::testing::Test {
  void SetUp() override {
    server.start();
    ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  }
  void TearDown() override { s.router.ITLADisconnect(); }

  // The register of every exchange in the ring, oldest first, with its client.
  std::vector<std::pair<int, std::string>> exchanges() const {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& e : s.log.entries()) out.emplace_back(static_cast<int>((e.tx >> 16) & 0xFF), e.client);
    return out;
  }

  LinkStack s;
  sim::PtyServer server{std::make_unique<sim::LaserModel>(sim::LaserConfig{})};
};

}  // namespace

TEST_F(TransactionTest, AnotherCallersRequestWaitsForTheWholeTransaction) {
  const std::size_t before = s.log.length();
  std::future<Reply> other;
  {
    ITLARouting::Transaction t = s.router.transaction("127.0.0.1:50312");
    ASSERT_TRUE(t.held());
    EXPECT_TRUE(t.ITLA(REG_Fcf1).isNumber());
    other = std::async(std::launch::async, [this] { return s.router.ITLA(REG_Oop); });
    // The other request has its ticket and waits behind the transaction's.
    ASSERT_TRUE(waitUntil([&] { return s.comms.queueLength() == 2; }));
    EXPECT_TRUE(t.ITLA(REG_Fcf2).isNumber());
    EXPECT_EQ(t.ITLALastError(), ITLA_NOERROR);
  }
  EXPECT_TRUE(other.get().isNumber());
  const auto all = exchanges();
  ASSERT_EQ(all.size(), before + 3);
  const std::vector<std::pair<int, std::string>> tail(all.end() - 3, all.end());
  const std::vector<std::pair<int, std::string>> expected = {
      {REG_Fcf1, "127.0.0.1:50312"}, {REG_Fcf2, "127.0.0.1:50312"}, {REG_Oop, ""}};
  EXPECT_EQ(tail, expected);
}

TEST_F(TransactionTest, TheClientEndsItsLinesInTheComsFile) {
  s.log.AllowLog();
  s.router.ITLA(REG_Oop);
  s.router.transaction("[::1]:40000").ITLA(REG_Oop);
  s.log.flush();
  const std::string text = readFile(s.log.filePath());
  const auto firstEnd = text.find('\n');
  ASSERT_NE(firstEnd, std::string::npos) << text;
  const std::string first = text.substr(0, firstEnd), second = text.substr(firstEnd + 1);
  EXPECT_EQ(first.find("Client"), std::string::npos) << text;
  EXPECT_EQ(second.find(" Client = [::1]:40000 \n"), second.find(" Client")) << text;
  EXPECT_EQ(second.rfind("Timestamp = ", 0), 0u) << text;
}

TEST_F(TransactionTest, NothingGoesOutWithoutALinkOrOnceACloseWaits) {
  s.router.ITLADisconnect();
  ITLARouting::Transaction closed = s.router.transaction("c");
  EXPECT_FALSE(closed.held());
  EXPECT_FALSE(closed.ITLA(REG_Oop).has_value());

  ASSERT_TRUE(s.router.ITLAConnect(server.portPath()));
  const std::size_t before = s.log.length();
  std::future<void> closing;
  {
    ITLARouting::Transaction t = s.router.transaction("c");
    EXPECT_TRUE(t.ITLA(REG_Oop).isNumber());
    closing = std::async(std::launch::async, [this] { s.router.ITLADisconnect(); });
    ASSERT_TRUE(waitUntil([&] { return !s.router.connected(); }));
    // The close waits for the turn; the turn sends nothing more.
    EXPECT_EQ(t.ITLA(REG_Oop), kNoAnswer);
  }
  closing.get();
  EXPECT_EQ(s.log.length(), before + 1);
}
