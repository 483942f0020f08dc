#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "FakeLink.h"
#include "TempDir.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/LinkError.h"

using namespace lorvex;
using namespace lorvex::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct LinkFixture : ::testing::Test {
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  ITLAComms comms{log, ctx};
  FakePort port;

  // A device that answers every request with the given reply frames in turn (the last one repeating).
  void replies(std::vector<std::array<std::uint8_t, 4>> frames) {
    auto next = std::make_shared<std::size_t>(0);
    answerFrames(port, [frames, next](const std::array<std::uint8_t, 4>&) {
      const auto& f = frames[std::min(*next, frames.size() - 1)];
      ++*next;
      return f;
    });
  }
  std::size_t framesWritten() const { return port.written.size() / 4; }
};

std::array<std::uint8_t, 4> raw(int b0, int b1, int b2, int b3) {
  return {std::uint8_t(b0), std::uint8_t(b1), std::uint8_t(b2), std::uint8_t(b3)};
}

}  // namespace

TEST(Frame, RequestBytesAndChecksums) {
  struct Case {
    int reg, data;
    bool write;
    Bytes bytes;
  } cases[] = {
      {0x00, 0, false, {0x00, 0x00, 0x00, 0x00}},      {0x01, 0, false, {0x10, 0x01, 0x00, 0x00}},
      {0x0B, 0, false, {0xB0, 0x0B, 0x00, 0x00}},      {0x32, 8, true, {0x81, 0x32, 0x00, 0x08}},
      {0x14, 0x3001, true, {0x61, 0x14, 0x30, 0x01}},  {0x42, 65535, false, {0x60, 0x42, 0xFF, 0xFF}},
      {0x42, 256, false, {0x70, 0x42, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    const auto f = buildRequest(c.reg, c.data, c.write);
    EXPECT_EQ(Bytes(f.begin(), f.end()), c.bytes) << "reg " << c.reg << " data " << c.data;
  }
  // The failed-read values pass the checksum test and make the word 2^32.
  EXPECT_TRUE(checksumOk(kFailedReply));
  EXPECT_EQ(frameWord(kFailedReply), kFailedReadWord);
  EXPECT_EQ(kFailedReply.data(), 65536);
  EXPECT_EQ(byteconv(-1), 0xFF);
  EXPECT_EQ(byteconv(-128), 0x80);
  EXPECT_EQ(byteconv(256), 0);
  EXPECT_EQ(byteconv(-129), 0);
}

TEST_F(LinkFixture, ReplyStatusesAndValues) {
  struct Case {
    const char* what;
    std::array<std::uint8_t, 4> reply;
    int rw;
    long value;
    int status;
  } cases[] = {
      {"NOP ok", raw(0x00, 0x00, 0x00, 0x00), 0, 0, ITLA_NOERROR},
      {"power ok", buildReply(0, 0x42, 1350), 0, 1350, ITLA_NOERROR},
      {"execution error", buildReply(1, 0x42, 7), 0, 7, ITLA_EXERROR},
      {"command pending", buildReply(3, 0x32, 8), 1, 8, ITLA_CPERROR},
      {"bad checksum keeps data", raw(0x00, 0x42, 0x05, 0x46), 0, 0x0546, ITLA_CSERROR},
      {"write answered AEA reads no string", buildReply(2, 0x32, 6), 1, 6, ITLA_AEERROR},
  };
  for (const auto& c : cases) {
    replies({c.reply});
    port.written.clear();
    const Reply r = comms.ITLA(port, c.reply[1], 0, c.rw);
    EXPECT_EQ(r, c.value) << c.what;
    EXPECT_EQ(comms.ITLALastError(), c.status) << c.what;
    EXPECT_EQ(framesWritten(), 1u) << c.what;
    EXPECT_EQ(comms.lastreceive(), frameWord(c.reply)) << c.what;
  }
}

TEST_F(LinkFixture, AeaStringReads) {
  struct Case {
    int announced;
    std::size_t reads;
    std::string result;
  } cases[] = {{6, 3, std::string("LXTR70")}, {5, 3, std::string("LXTR70")}, {0, 0, std::string()}};
  for (const auto& c : cases) {
    std::vector<std::array<std::uint8_t, 4>> frames{buildReply(2, 0x02, c.announced)};
    for (std::size_t i = 0; i < 3; ++i)
      frames.push_back(buildReply(0, 0x0B, std::uint8_t(c.result.empty() ? 0 : "LXTR70"[2 * i]) * 256 +
                                               std::uint8_t("LXTR70"[2 * i + 1])));
    replies(frames);
    port.written.clear();
    const FrameWord before = log.length();
    const Reply r = comms.ITLA(port, REG_Mfgr, 0, 0);
    ASSERT_TRUE(r.isBytes()) << c.announced;
    EXPECT_EQ(r.str(), c.result) << c.announced;
    EXPECT_EQ(framesWritten(), 1 + c.reads) << c.announced;
    // String reads leave the last words and the ring alone.
    EXPECT_EQ(comms.lastsend(), frameWord(buildRequest(REG_Mfgr, 0, false)));
    EXPECT_EQ(log.length(), before + 1);
    // The status is the final string read's; with nothing to read it stays AEA.
    EXPECT_EQ(comms.ITLALastError(), c.reads ? ITLA_NOERROR : ITLA_AEERROR);
  }
}

TEST_F(LinkFixture, AeaReadThatFailsMidwayAddsZeroBytes) {
  int frames = 0;
  answerFrames(port, [&](const std::array<std::uint8_t, 4>&) {
    ++frames;
    if (frames == 1) return buildReply(2, 0x04, 4);
    if (frames == 2) return buildReply(0, 0x0B, 0x4142);
    return std::array<std::uint8_t, 4>{};  // replaced below: the device falls silent
  });
  auto inner = port.onByte;
  port.onByte = [&, inner](FakePort& p, std::uint8_t b) {
    if (frames < 2 || p.written.size() <= 8) inner(p, b);
  };
  const Reply r = comms.ITLA(port, REG_Serial, 0, 0);
  ASSERT_TRUE(r.isBytes());
  EXPECT_EQ(r.str(), std::string("AB\0\0", 4));
  EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR);
}

TEST_F(LinkFixture, SilentDeviceGives65536AndTheFailedWord) {
  const Reply r = comms.ITLA(port, REG_Oop, 0, 0);
  EXPECT_EQ(r, kNoAnswer);
  EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR);
  EXPECT_EQ(comms.lastreceive(), kFailedReadWord);
  EXPECT_EQ(log.Receive(log.length() - 1), kFailedReadWord);
  // A failing port behaves the same.
  port.failWrites = true;
  port.failReads = true;
  EXPECT_EQ(comms.ITLA(port, REG_Oop, 0, 0), kNoAnswer);
  EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR);
}

TEST_F(LinkFixture, StrayByteIsRepairedAndTheFrameResent) {
  // The device holds a stray byte, so the first three bytes of our frame complete
  // a frame for it and it answers early; four zeros later it answers again.
  auto pending = std::make_shared<Bytes>(Bytes{0x55});
  port.onByte = [pending](FakePort& p, std::uint8_t b) {
    pending->push_back(b);
    if (pending->size() == 4) {
      const int reg = (*pending)[1];
      pending->clear();
      p.queueBytes(buildReply(0, reg, 1350));
    }
  };
  const auto frame = buildRequest(REG_Oop, 0, false);
  const Reply r = comms.ITLA(port, REG_Oop, 0, 0);
  EXPECT_EQ(r, 1350);
  EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);
  const Bytes expected{frame[0], frame[1], frame[2], 0, 0, 0, 0, frame[0], frame[1], frame[2], frame[3]};
  EXPECT_EQ(port.written, expected);
}

TEST_F(LinkFixture, RepairIsBounded) {
  struct Case {
    const char* what;
    bool answersZeros;
    std::size_t bytesWritten;
  } cases[] = {
      // Never answers the zeros: gives up after 8, byte 3 never sent.
      {"gives up after eight zeros", false, 3 + 8},
      // Always out of step: resends a bounded number of times, then fails.
      {"stops resending", true, (ITLAComms::kMaxResends + 1) * (3 + 4)},
  };
  for (const auto& c : cases) {
    port.written.clear();
    auto count = std::make_shared<int>(0);
    const bool answersZeros = c.answersZeros;
    port.onByte = [count, answersZeros](FakePort& p, std::uint8_t) {
      ++*count;
      if (*count == 3) p.queueBytes({0x11});  // an early answer after our third byte
      if (answersZeros && *count == 7) p.queueBytes({0, 0, 0, 0});
      if (*count == 7) *count = 0;
    };
    const Reply r = comms.ITLA(port, REG_Oop, 0, 0);
    EXPECT_EQ(r, kNoAnswer) << c.what;
    EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR) << c.what;
    EXPECT_EQ(port.written.size(), c.bytesWritten) << c.what;
  }
}

TEST_F(LinkFixture, QueueRefusesAfterTheWaitAndServesInOrder) {
  comms.setQueueWait(std::chrono::milliseconds(200));
  replies({buildReply(0, 0x42, 5)});
  port.holdReads();
  auto first = std::async(std::launch::async, [&] { return comms.ITLA(port, REG_Oop, 0, 0); });
  while (comms.queueLength() < 1) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] {
    const Reply r = comms.ITLA(port, REG_Oop, 0, 0);
    return std::make_pair(r, comms.ITLALastError());
  });
  const auto [refused, status] = second.get();
  EXPECT_EQ(refused, kNoAnswer);
  EXPECT_EQ(status, ITLA_NOERROR);
  EXPECT_EQ(comms.queueLength(), 1u);  // only the request that owns the port
  port.releaseReads();
  EXPECT_EQ(first.get(), 5);
  EXPECT_EQ(comms.queueLength(), 0u);
  EXPECT_EQ(framesWritten(), 1u);  // the refused request sent nothing
}

TEST_F(LinkFixture, EmptiedQueueAbandonsWaitingRequests) {
  replies({buildReply(0, 0x42, 5)});
  port.holdReads();
  auto first = std::async(std::launch::async, [&] { return comms.ITLA(port, REG_Oop, 0, 0); });
  while (comms.queueLength() < 1) std::this_thread::yield();
  auto waiting = std::async(std::launch::async, [&] { return comms.ITLA(port, REG_Oop, 0, 0); });
  while (comms.queueLength() < 2) std::this_thread::yield();
  comms.ClearQueue(-1);
  EXPECT_THROW(waiting.get(), LinkError);
  port.releaseReads();
  EXPECT_EQ(first.get(), 5);
  EXPECT_EQ(comms.queueLength(), 0u);
}

TEST_F(LinkFixture, LastStatusBelongsToTheCallingThread) {
  replies({raw(0x00, 0x42, 0x05, 0x46)});  // bad checksum
  comms.ITLA(port, REG_Oop, 0, 0);
  EXPECT_EQ(comms.ITLALastError(), ITLA_CSERROR);
  std::thread([&] { EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR); }).join();
  // Another link instance keeps its own status on this thread.
  ITLAComms other(log, ctx);
  EXPECT_EQ(other.ITLALastError(), ITLA_NOERROR);
}
