#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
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
      {0x00, 0, false, {0x00, 0x00, 0x00, 0x00}},     {0x01, 0, false, {0x10, 0x01, 0x00, 0x00}},
      {0x0B, 0, false, {0xB0, 0x0B, 0x00, 0x00}},     {0x32, 8, true, {0x81, 0x32, 0x00, 0x08}},
      {0x14, 0x3001, true, {0x61, 0x14, 0x30, 0x01}}, {0x42, 65535, false, {0x60, 0x42, 0xFF, 0xFF}},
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

TEST_F(LinkFixture, AReplyCutShortIsAFailedRead) {
  // Three of the four bytes are in when the read starts and the fourth never comes: the
  // bytes taken at once must not pass for a reply.
  answerFrames(port, [](const std::array<std::uint8_t, 4>&) { return buildReply(0, 0x42, 1350); });
  port.onByte = [inner = port.onByte](FakePort& p, std::uint8_t b) {
    inner(p, b);
    if (p.input.size() == 4) p.input.pop_back();
  };
  EXPECT_EQ(comms.ITLA(port, 0x42, 0, 0), kNoAnswer);
  EXPECT_TRUE(port.input.empty());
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
      frames.push_back(buildReply(
          0, 0x0B, std::uint8_t(c.result.empty() ? 0 : "LXTR70"[2 * i]) * 256 + std::uint8_t("LXTR70"[2 * i + 1])));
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

TEST_F(LinkFixture, BytesWaitingAfterAFailedWriteAreNotTheReply) {
  // The device answers early, after our first byte; then the port fails our third.
  // The frame never went out whole, so what is waiting answers something else.
  for (const int reg : {REG_Oop, REG_Serial}) {
    port.failWrites = false;
    port.input.clear();
    port.onByte = [n = 0](FakePort& p, std::uint8_t) mutable {
      if (++n == 1) p.queueBytes(buildReply(0, REG_Oop, 1350));
      if (n == 2) p.failWrites = true;
    };
    EXPECT_EQ(comms.ITLA(port, reg, 0, 0), kNoAnswer) << reg;
    EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR) << reg;
    EXPECT_EQ(comms.lastreceive(), kFailedReadWord) << reg;
  }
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

// ---------------------------------------------------------------- string fetch bounds

namespace {

using Frame = std::array<std::uint8_t, 4>;
using namespace std::chrono_literals;

// A device that answers the first request with `first` and its n-th string read
// (0-based) with `next(n)`; nullopt leaves that read unanswered.
void stringDevice(FakePort& port, Frame first, std::function<std::optional<Frame>(int)> next) {
  auto pending = std::make_shared<Bytes>();
  auto reads = std::make_shared<int>(0);
  port.onByte = [pending, reads, first, next](FakePort& p, std::uint8_t b) {
    pending->push_back(b);
    if (pending->size() < 4) return;
    const bool stringRead = (*pending)[1] == REG_AeaEar;
    pending->clear();
    const std::optional<Frame> reply = stringRead ? next((*reads)++) : std::optional<Frame>(first);
    if (reply) p.queueBytes(*reply);
  };
}

Frame badChecksum(Frame f) {
  f[0] ^= 0x10;
  return f;
}

// A laser's answer to a read of `reg`: its output power, or XE for a register it lacks.
Frame laserAnswer(int reg) { return reg == REG_Oop ? buildReply(0, REG_Oop, 1350) : buildReply(1, reg, 0); }

}  // namespace

TEST_F(LinkFixture, StringFetchIsBounded) {
  const auto ok = [](int) -> std::optional<Frame> { return buildReply(0, REG_AeaEar, 0x4142); };
  struct Case {
    const char* what;
    Frame first;
    std::function<std::optional<Frame>(int)> next;
    bool isString;
    std::size_t stringReads;
    std::size_t bytes;  // of the string, or the number returned
    int status;
  } cases[] = {
      // The status bits of a garbled reply are no reason to start reading.
      {"bad checksum with AEA bits", badChecksum(buildReply(2, REG_Mfgr, 0x8000)), ok, false, 0, 0x8000, ITLA_CSERROR},
      // A silent device costs one read time-out, not one per announced pair.
      {"device falls silent", buildReply(2, REG_Mfgr, 0xFFFF),
       [](int n) -> std::optional<Frame> {
         if (n == 0) return buildReply(0, REG_AeaEar, 0x4142);
         return std::nullopt;
       },
       true, 2, 4, ITLA_CPERROR},
      // XE: the device has nothing more to hand out.
      {"device has nothing more", buildReply(2, REG_Mfgr, 0xFFFF),
       [](int n) -> std::optional<Frame> {
         if (n < 2) return buildReply(0, REG_AeaEar, 0x4142);
         return buildReply(1, REG_AeaEar, 0);
       },
       true, 3, 6, ITLA_EXERROR},
      {"announced beyond any string", buildReply(2, REG_Mfgr, 0xFFFF), ok, true, ITLAComms::kMaxAeaBytes / 2,
       ITLAComms::kMaxAeaBytes, ITLA_NOERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stringDevice(port, c.first, c.next);
    port.written.clear();
    const Reply r = comms.ITLA(port, REG_Mfgr, 0, 0);
    ASSERT_EQ(r.isBytes(), c.isString);
    if (c.isString) {
      EXPECT_EQ(r.str().size(), c.bytes);
    } else {
      EXPECT_EQ(r, static_cast<long>(c.bytes));
    }
    EXPECT_EQ(framesWritten(), 1 + c.stringReads);
    EXPECT_EQ(comms.ITLALastError(), c.status);
  }
}

TEST_F(LinkFixture, ClosingThePortEndsAStringFetch) {
  std::future<void> closer;
  stringDevice(port, buildReply(2, REG_Serial, 200), [&](int n) -> std::optional<Frame> {
    if (n == 2) {
      closer = std::async(std::launch::async, [&] { comms.closePort(port); });
      // Answer once the close waits for the port: the fetch meets it at its next read.
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (!comms.closeRequested(port) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    }
    return buildReply(0, REG_AeaEar, 0x4142);
  });
  const Reply r = comms.ITLA(port, REG_Serial, 0, 0);
  ASSERT_TRUE(r.isBytes());
  EXPECT_EQ(r.str(), "ABABAB");
  EXPECT_EQ(comms.ITLALastError(), ITLA_CPERROR);  // cut short, not a whole string
  ASSERT_TRUE(closer.valid());
  ASSERT_EQ(closer.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(port.isOpen());
}

// ---------------------------------------------------------------- out of step, seen late

TEST_F(LinkFixture, AnswerForAnotherRegisterIsNotTheAnswer) {
  const Frame frame = buildRequest(REG_Oop, 0, false);
  const Bytes request(frame.begin(), frame.end());
  const auto bytes = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* what;
    int reg;
    // Installs the device on the port.
    std::function<void(FakePort&)> device;
    long value;
    int status;
    Bytes written;
  } cases[] = {
      // No inter-byte time-out and a stray byte held: the device answers the stray byte
      // and our first three (a read of register 0x60), but that answer is still on the
      // wire when the console looks, and arrives with byte 3. Three zeros complete the
      // device's half frame; then the frame goes out again, in step.
      {"early answer seen late", REG_Oop,
       [](FakePort& port) {
         auto held = std::make_shared<Bytes>(Bytes{0x00});
         auto late = std::make_shared<std::optional<Frame>>();
         auto answered = std::make_shared<bool>(false);
         port.onByte = [held, late, answered](FakePort& p, std::uint8_t b) {
           if (*late) {
             p.queueBytes(**late);
             late->reset();
           }
           held->push_back(b);
           if (held->size() < 4) return;
           const Frame reply = laserAnswer((*held)[1]);
           held->clear();
           if (!*answered) {
             *answered = true;
             *late = reply;
           } else {
             p.queueBytes(reply);
           }
         };
       },
       1350, ITLA_NOERROR, bytes({{request[0], request[1], request[2], request[3], 0, 0, 0}, request})},
      // Every answer names another register: realign and resend a bounded number of times.
      {"always another register", REG_Oop,
       [](FakePort& port) { answerFrames(port, [](const Frame&) { return buildReply(0, 0x60, 0); }); }, kNoAnswer,
       ITLA_CPERROR,
       [&] {
         Bytes all;
         for (int i = 0; i <= ITLAComms::kMaxResends; ++i) all = bytes({all, request, {0, 0, 0, 0}});
         return all;
       }()},
      // A text device answers any four bytes with "AAAA": link opening looks for exactly that.
      {"text device's mark",
       REG_Nop,
       [](FakePort& port) { answerFrames(port, [](const Frame&) {
                              return Frame{0x41, 0x41, 0x41, 0x41};
                            }); },
       ITLAComms::kSCPIMark,
       ITLA_EXERROR,
       {0, 0, 0, 0}},
      // A garbled reply is reported as garbled: its register byte is as doubtful as the rest.
      {"bad checksum, other register", REG_Oop,
       [](FakePort& port) { answerFrames(port, [](const Frame&) { return badChecksum(buildReply(0, 0x60, 7)); }); }, 7,
       ITLA_CSERROR, request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.device(port);
    port.written.clear();
    port.input.clear();
    const Reply r = comms.ITLA(port, c.reg, 0, 0);
    EXPECT_EQ(r, c.value);
    EXPECT_EQ(comms.ITLALastError(), c.status);
    EXPECT_EQ(port.written, c.written);
  }
  // Once realigned, the device stays in step: the next request is one frame, one answer.
  cases[0].device(port);
  ASSERT_EQ(comms.ITLA(port, REG_Oop, 0, 0), 1350);
  port.written.clear();
  EXPECT_EQ(comms.ITLA(port, REG_Oop, 0, 0), 1350);
  EXPECT_EQ(comms.ITLALastError(), ITLA_NOERROR);
  EXPECT_EQ(port.written, request);
  EXPECT_EQ(comms.lastreceive(), frameWord(buildReply(0, REG_Oop, 1350)));
}

// ---------------------------------------------------------------- the wait for the port

TEST_F(LinkFixture, AfterAnEmptiedQueueTheWaitForThePortIsLimitedToo) {
  comms.setQueueWait(200ms);
  replies({buildReply(0, REG_Oop, 5)});
  auto onWire = std::make_shared<std::promise<void>>();
  auto inner = port.onByte;
  port.onByte = [onWire, inner](FakePort& p, std::uint8_t b) {
    inner(p, b);
    if (p.written.size() == 4) onWire->set_value();
  };
  port.holdReads();
  // A request whose reply is held owns the port; the router empties the queue
  // under it, as after a transport error, but its exchange goes on.
  auto abandoned = std::async(std::launch::async, [&] { return comms.ITLA(port, REG_Oop, 0, 0); });
  ASSERT_EQ(onWire->get_future().wait_for(20s), std::future_status::ready);
  comms.ClearQueue(-1);
  auto next = std::async(std::launch::async, [&] {
    const Reply r = comms.ITLA(port, REG_Oop, 0, 0);
    return std::make_pair(r, comms.ITLALastError());
  });
  const bool ended = next.wait_for(20s) == std::future_status::ready;
  port.releaseReads();
  ASSERT_TRUE(ended) << "the next request waited for the port past its turn";
  const auto [refused, status] = next.get();
  EXPECT_EQ(refused, kNoAnswer);
  EXPECT_EQ(status, ITLA_NOERROR);
  EXPECT_EQ(abandoned.get(), 5);
  EXPECT_EQ(framesWritten(), 1u);  // the refused request sent nothing
  EXPECT_EQ(comms.queueLength(), 0u);
}
