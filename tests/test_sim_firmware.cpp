// The simulated laser's side of a firmware download: the DLConfig/EAR/DLStatus
// state machine driven the way the console drives it, the faults that break each
// step, the IOCap rate switch over a real pseudo-terminal, and the images it takes.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LaserModel.h"
#include "PtyPort.h"
#include "PtyServer.h"
#include "RayImage.h"
#include "RunCommand.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "link/Frame.h"

namespace {

using namespace std::chrono_literals;
using sim::Bytes;
using sim::DownloadState;
using sim::Frame;
using sim::LaserModel;
using sim::TimePoint;

constexpr int kNop = 0x00, kIocap = 0x0D, kEar = 0x10, kDlConfig = 0x14, kDlStatus = 0x15;
constexpr int kOk = sim::kStatusOk, kXE = sim::kStatusXE, kCP = sim::kStatusCP;

Frame rd(int reg) { return lorvex::buildRequest(reg, 0, false); }
Frame wr(int reg, int data) { return lorvex::buildRequest(reg, data & 0xFFFF, true); }
Frame reply(int status, int reg, int data) { return lorvex::buildReply(status, reg, data & 0xFFFF); }
int dataOf(const Frame& f) { return f[2] << 8 | f[3]; }
int statusOf(const Frame& f) { return f[0] & 3; }

const TimePoint t0{};

sim::LaserConfig downloadConfig(int earCpEvery = 5) {
  sim::LaserConfig cfg;
  cfg.powerWobble = cfg.tempWobble = 0;
  cfg.earCpEvery = earCpEvery;
  cfg.earCpTime = 15ms;
  cfg.initCheckTime = 1000ms;
  return cfg;
}

// ---------------------------------------------------------------- in-process download

// Where a console's download stopped.
enum class Broke { Nothing, Pending, Abort, InitWrite, Word, Silent, Done, InitCheck, DlStatus, Run };

const char* name(Broke b) {
  constexpr const char* kNames[] = {"nothing", "pending", "abort",      "init write", "word",
                                    "silence", "done",    "init check", "DLStatus",   "run"};
  return kNames[static_cast<int>(b)];
}

// Drives a download through respond() as the console does on the wire, on a clock of
// its own (each exchange takes 1 ms, waits move it on), and says where it broke.
class Console {
 public:
  explicit Console(LaserModel& laser) : laser_(laser) {}

  TimePoint now = t0;
  int cpWords = 0;  // words answered CP

  Broke download(const std::vector<std::uint16_t>& words) {
    if (!waitSettled(1s)) return Broke::Pending;
    if (status(wr(kDlConfig, sim::download::kAbort)) != kOk) return Broke::Abort;
    if (status(wr(kDlConfig, sim::download::kInitWrite)) != kOk) return Broke::InitWrite;
    for (std::uint16_t w : words) {
      int s = status(wr(kEar, w));
      if (s == kCP) ++cpWords;
      // The laser holds the word: poll NOP every 10 ms until the status is no longer CP.
      for (int tries = 0; s == kCP && !silent_ && tries < 1000; ++tries) {
        now += 10ms;
        s = status(rd(kNop));
      }
      if (silent_) return Broke::Silent;
      if (s != kOk) return Broke::Word;
    }
    if (status(wr(kDlConfig, sim::download::kDone)) != kOk) return Broke::Done;
    const int check = status(wr(kDlConfig, sim::download::kInitCheck));
    if (check == kCP && !waitSettled(500ms)) return Broke::Pending;
    if (check != kCP && check != kOk) return Broke::InitCheck;
    const std::optional<Frame> dl = exchange(rd(kDlStatus));
    if (!dl || (dataOf(*dl) & 1) == 0) return Broke::DlStatus;
    if (status(wr(kDlConfig, sim::download::kRun)) != kOk) return Broke::Run;
    return Broke::Nothing;
  }

  std::optional<Frame> exchange(const Frame& request) {
    const std::optional<Frame> f = laser_.respond(request, now);
    now += 1ms;
    if (!f) silent_ = true;
    return f;
  }
  int status(const Frame& request) {
    const std::optional<Frame> f = exchange(request);
    return f ? statusOf(*f) : kCP;  // a missing reply counts as CP, as on the console
  }

 private:
  // NOP until its pending flags are down; at most 30 polls `step` apart.
  bool waitSettled(std::chrono::milliseconds step) {
    for (int i = 0; i < 30; ++i) {
      const std::optional<Frame> f = exchange(rd(kNop));
      if (f && (dataOf(*f) & 0xFF00) == 0) return true;
      now += step;
    }
    return false;
  }

  LaserModel& laser_;
  bool silent_ = false;
};

std::vector<std::uint16_t> validImage(std::size_t bytes) { return sim::rayWords(sim::makeRayImage(bytes, 7)); }

TEST(SimFirmware, ValidImageDownloadsChecksAndRuns) {
  LaserModel laser(downloadConfig(5));
  const std::vector<std::uint16_t> image = validImage(41);  // 21 words, the last padded
  ASSERT_EQ(image.size(), 21u);
  EXPECT_EQ(laser.handle(rd(kDlStatus), t0), reply(kOk, kDlStatus, 0));  // no check yet

  Console console(laser);
  EXPECT_EQ(console.download(image), Broke::Nothing);
  EXPECT_EQ(console.cpWords, 4);  // words 5, 10, 15, 20: taken all the same
  EXPECT_EQ(laser.firmwareRuns(), 1);
  EXPECT_EQ(laser.lastImage(), image);
  EXPECT_EQ(laser.downloadState(), DownloadState::Idle);
  // The image ran: a second run needs a new download and check.
  EXPECT_EQ(console.status(wr(kDlConfig, sim::download::kRun)), kXE);
}

TEST(SimFirmware, CheckKeepsNopPendingUntilItEnds) {
  LaserModel laser(downloadConfig(0));
  const std::vector<std::uint16_t> image = validImage(8);
  const Frame steps[] = {wr(kDlConfig, 0x3001), wr(kEar, image[0]), wr(kEar, image[1]),
                         wr(kEar, image[2]),    wr(kEar, image[3]), wr(kDlConfig, 4)};
  for (const Frame& f : steps) ASSERT_EQ(statusOf(laser.handle(f, t0)), kOk);
  EXPECT_EQ(laser.receivedWords(), image);
  EXPECT_EQ(laser.handle(wr(kDlConfig, 0x10), t0), reply(kCP, kDlConfig, 0x10));
  EXPECT_EQ(laser.downloadState(), DownloadState::Checking);

  const TimePoint during = t0 + 999ms, after = t0 + 1000ms;
  EXPECT_EQ(laser.handle(rd(kNop), during), reply(kOk, kNop, sim::kPendingFlag));
  EXPECT_EQ(laser.handle(rd(kDlStatus), during), reply(kOk, kDlStatus, 0));
  EXPECT_EQ(statusOf(laser.handle(wr(kDlConfig, 0x0320), during)), kXE);  // not checked yet
  EXPECT_EQ(laser.handle(rd(kNop), after), reply(kOk, kNop, 0));
  EXPECT_EQ(laser.handle(rd(kDlStatus), after), reply(kOk, kDlStatus, 1));
  EXPECT_EQ(laser.downloadState(), DownloadState::Checked);
}

TEST(SimFirmware, WordAnsweredCpHoldsTheLaserButIsTaken) {
  LaserModel laser(downloadConfig(2));
  ASSERT_EQ(statusOf(laser.handle(wr(kDlConfig, 0x3001), t0)), kOk);
  EXPECT_EQ(laser.handle(wr(kEar, 0x1111), t0), reply(kOk, kEar, 0x1111));
  EXPECT_EQ(laser.handle(wr(kEar, 0x2222), t0), reply(kCP, kEar, 0x2222));
  EXPECT_EQ(laser.receivedWordCount(), 2u);

  // While the word is stored, every request answers CP, NOP too; a word sent then is lost.
  const TimePoint during = t0 + 10ms, after = t0 + 15ms;
  EXPECT_EQ(statusOf(laser.handle(rd(kNop), during)), kCP);
  EXPECT_EQ(statusOf(laser.handle(wr(kEar, 0x3333), during)), kCP);
  EXPECT_EQ(statusOf(laser.handle(rd(0x42), during)), kCP);
  EXPECT_EQ(laser.receivedWordCount(), 2u);

  EXPECT_EQ(laser.handle(rd(kNop), after), reply(kOk, kNop, 0));
  EXPECT_EQ(laser.handle(wr(kEar, 0x3333), after), reply(kOk, kEar, 0x3333));
  EXPECT_EQ(laser.receivedWords(), (std::vector<std::uint16_t>{0x1111, 0x2222, 0x3333}));
}

TEST(SimFirmware, StepsOutOfOrderAreRefused) {
  const Frame initWrite = wr(kDlConfig, 0x3001), done = wr(kDlConfig, 4), check = wr(kDlConfig, 0x10),
              run = wr(kDlConfig, 0x0320), abort = wr(kDlConfig, 2), word = wr(kEar, 0);
  struct Case {
    const char* name;
    std::vector<Frame> before;
    Frame request;
    int status;
    DownloadState after;
    std::size_t words;
  } cases[] = {
      {"a word before init write", {}, word, kXE, DownloadState::Idle, 0},
      {"done before init write", {}, done, kXE, DownloadState::Idle, 0},
      {"check before done", {initWrite, word}, check, kXE, DownloadState::Receiving, 1},
      {"run without a check", {initWrite, word, done}, run, kXE, DownloadState::Received, 1},
      {"a word after done", {initWrite, word, done}, word, kXE, DownloadState::Received, 1},
      {"an unknown DLConfig command", {}, wr(kDlConfig, 7), kXE, DownloadState::Idle, 0},
      {"abort drops a partial image", {initWrite, word, word}, abort, kOk, DownloadState::Idle, 0},
      {"init write starts afresh", {initWrite, word, word}, initWrite, kOk, DownloadState::Receiving, 0},
      // A check under way (of a valid image: one zero word) goes with it: DLStatus stays 0.
      {"abort after a check", {initWrite, word, done, check}, abort, kOk, DownloadState::Idle, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaserModel laser(downloadConfig(0));
    for (const Frame& f : c.before) laser.handle(f, t0);
    EXPECT_EQ(statusOf(laser.handle(c.request, t0)), c.status);
    EXPECT_EQ(laser.downloadState(), c.after);
    EXPECT_EQ(laser.receivedWordCount(), c.words);
    EXPECT_EQ(laser.handle(rd(kDlStatus), t0 + 2s), reply(kOk, kDlStatus, 0));
    EXPECT_EQ(laser.firmwareRuns(), 0);
  }
}

TEST(SimFirmware, EachFaultBreaksItsStep) {
  const std::vector<std::uint16_t> good = validImage(64);
  std::vector<std::uint16_t> bad = good;
  bad.back() ^= 0x0100;
  struct Case {
    const char* fault;
    std::vector<std::uint16_t> image;
    Broke broke;
  } cases[] = {
      {"none", good, Broke::Nothing},
      {"abort", good, Broke::Abort},
      {"init-write", good, Broke::InitWrite},
      {"ear", good, Broke::Word},
      {"done", good, Broke::Done},
      {"init-check", good, Broke::InitCheck},
      {"dlstatus", good, Broke::DlStatus},
      {"pending", good, Broke::Pending},
      {"silent-after:10", good, Broke::Silent},
      {"silent-after:0", good, Broke::Silent},
      // Without a fault, an image that does not add up or has no word fails the check.
      {"none", bad, Broke::DlStatus},
      {"none", {}, Broke::DlStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + ", " + std::to_string(c.image.size()) + " words");
    const std::optional<sim::DownloadFault> fault = sim::parseDownloadFault(c.fault);
    ASSERT_TRUE(fault);
    sim::LaserConfig cfg = downloadConfig(7);
    cfg.downloadFault = *fault;
    LaserModel laser(cfg);
    Console console(laser);
    EXPECT_EQ(name(console.download(c.image)), name(c.broke));
    EXPECT_EQ(laser.firmwareRuns(), c.broke == Broke::Nothing ? 1 : 0);
  }
}

TEST(SimFirmware, FaultsTakeEffectWhenSetAndWhenCleared) {
  LaserModel laser(downloadConfig(0));
  laser.setDownloadFault({sim::DownloadStep::Pending});
  EXPECT_EQ(laser.handle(rd(kNop), t0), reply(kOk, kNop, sim::kPendingFlag));
  laser.setDownloadFault({});
  EXPECT_EQ(laser.handle(rd(kNop), t0), reply(kOk, kNop, 0));

  // Silent after 2 words: the third goes unanswered, and so does everything after it.
  laser.setDownloadFault({sim::DownloadStep::SilentAfter, 2});
  ASSERT_EQ(statusOf(laser.handle(wr(kDlConfig, 0x3001), t0)), kOk);
  EXPECT_TRUE(laser.respond(wr(kEar, 1), t0));
  EXPECT_TRUE(laser.respond(wr(kEar, 2), t0));
  EXPECT_FALSE(laser.respond(wr(kEar, 3), t0));
  EXPECT_FALSE(laser.respond(rd(kNop), t0));
  Frame garbled = rd(kNop);
  garbled[0] ^= 0x10;
  EXPECT_FALSE(laser.respond(garbled, t0));
  EXPECT_EQ(laser.receivedWordCount(), 2u);
  // For callers that always take a frame, silence is CP with a checksum that fails.
  const Frame none = laser.handle(rd(kNop), t0);
  EXPECT_EQ(statusOf(none), kCP);
  EXPECT_FALSE(lorvex::checksumOk(lorvex::ReplyValues{none[0], none[1], none[2], none[3]}));

  laser.setDownloadFault({});
  EXPECT_EQ(laser.handle(rd(kNop), t0), reply(kOk, kNop, 0));
  EXPECT_EQ(laser.handle(wr(kEar, 3), t0), reply(kOk, kEar, 3));
}

TEST(SimFirmware, FaultNamesParse) {
  using sim::DownloadStep;
  struct Case {
    const char* text;
    std::optional<sim::DownloadFault> fault;
  } cases[] = {
      {"none", sim::DownloadFault{}},
      {"init-check", sim::DownloadFault{DownloadStep::InitCheck}},
      {"dlstatus", sim::DownloadFault{DownloadStep::DlStatus}},
      {"silent-after:0", sim::DownloadFault{DownloadStep::SilentAfter, 0}},
      {"silent-after:250", sim::DownloadFault{DownloadStep::SilentAfter, 250}},
      {"silent-after:", std::nullopt},
      {"silent-after:-1", std::nullopt},
      {"silent-after:3x", std::nullopt},
      {"Abort", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::parseDownloadFault(c.text), c.fault) << c.text;
}

// ---------------------------------------------------------------- IOCap

TEST(SimFirmware, IocapReportsTheRateAndSwitchesIt) {
  struct Case {
    const char* name;
    int written;
    int status;
    int newBaud;  // what the answer asks the server for
    int iocapAfter;
  } cases[] = {
      {"fastest code", 0x40, kOk, 115200, 0x44},
      {"38400", 0x20, kOk, 38400, 0x24},
      {"bits 3-0 are the laser's", 0x1F, kOk, 19200, 0x14},
      {"the current code again", 0x00, kOk, 0, 0x04},
      {"unknown code", 0x50, kXE, 0, 0x04},
      {"no code at all", 0xF0, kXE, 0, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaserModel laser(downloadConfig());
    EXPECT_EQ(laser.handle(rd(kIocap), t0), reply(kOk, kIocap, 0x04));  // 9600 until told otherwise
    const Frame request = wr(kIocap, c.written);
    std::vector<sim::Answer> out;
    laser.onBytes(Bytes(request.begin(), request.end()), t0, out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].reply.size(), 4u);
    EXPECT_EQ(out[0].reply[0] & 3, c.status);
    EXPECT_EQ(out[0].newBaud, c.newBaud);
    EXPECT_EQ(laser.handle(rd(kIocap), t0), reply(kOk, kIocap, c.iocapAfter));
  }

  // The server's word is what counts; a rate without a code reads 0xF.
  LaserModel laser(downloadConfig());
  const std::pair<int, int> rates[] = {{57600, 0x34}, {115200, 0x44}, {230400, 0xF4}, {9600, 0x04}};
  for (auto [baud, iocap] : rates) {
    laser.baudChanged(baud);
    EXPECT_EQ(laser.handle(rd(kIocap), t0), reply(kOk, kIocap, iocap)) << baud;
  }
  laser.setRegister(kIocap, 0);  // a setter cannot make it lie either
  EXPECT_EQ(laser.registerValue(kIocap), 0x04);
}

// ---------------------------------------------------------------- over a pty

using Port = lorvex::testing::PtyPort;

Bytes bytes(const Frame& f) { return Bytes(f.begin(), f.end()); }

// Long enough for any reply at 9600 baud on a loaded machine; the silence checks wait this.
constexpr auto kNoReply = 400ms;

TEST(SimFirmwareWire, IocapSwitchesTheRateTheLaserAnswersAt) {
  for (const bool pace : {false, true}) {
    SCOPED_TRACE(pace ? "paced" : "not paced");
    auto owned = std::make_unique<LaserModel>(downloadConfig(0));
    LaserModel& laser = *owned;
    sim::ServerOptions opts;
    opts.pace = pace;
    sim::PtyServer server(std::move(owned), opts);
    server.start();
    Port port(server.portPath(), 9600);
    ASSERT_TRUE(port.ok());

    EXPECT_EQ(port.transact(rd(kIocap)), bytes(reply(kOk, kIocap, 0x04)));
    // The answer still comes at the old rate; after it only the new one is understood.
    EXPECT_EQ(port.transact(wr(kIocap, 0x40)), bytes(reply(kOk, kIocap, 0x40)));
    EXPECT_TRUE(port.transact(rd(kNop), kNoReply).empty());
    port.setBaud(115200);
    EXPECT_EQ(port.transact(rd(kIocap)), bytes(reply(kOk, kIocap, 0x44)));
    EXPECT_EQ(server.baud(), 115200);

    // A short download at the fast rate, pacing across the switch included.
    const std::vector<std::uint16_t> image = validImage(9);
    for (int v : {2, 0x3001}) ASSERT_EQ(port.transact(wr(kDlConfig, v)), bytes(reply(kOk, kDlConfig, v)));
    for (std::uint16_t w : image) ASSERT_EQ(port.transact(wr(kEar, w)), bytes(reply(kOk, kEar, w)));
    EXPECT_EQ(laser.receivedWords(), image);

    // The old code back: answered at 115200, then 9600 again.
    EXPECT_EQ(port.transact(wr(kIocap, 0x00)), bytes(reply(kOk, kIocap, 0x00)));
    EXPECT_TRUE(port.transact(rd(kNop), kNoReply).empty());
    port.setBaud(9600);
    EXPECT_EQ(port.transact(rd(kIocap)), bytes(reply(kOk, kIocap, 0x04)));

    // The server's own rate changes (a run-time command) show in IOCap too.
    server.setBaud(19200);
    EXPECT_EQ(laser.handle(rd(kIocap), t0), reply(kOk, kIocap, 0x14));
  }
}

TEST(SimFirmwareWire, LaserStartedFastReportsTheFastestCode) {
  sim::ServerOptions opts;
  opts.baud = 115200;
  sim::PtyServer server(std::make_unique<LaserModel>(downloadConfig()), opts);
  server.start();
  Port port(server.portPath(), 115200);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port.transact(rd(kIocap)), bytes(reply(kOk, kIocap, 0x44)));
  // Writing its own code changes nothing: it keeps answering at 115200.
  EXPECT_EQ(port.transact(wr(kIocap, 0x40)), bytes(reply(kOk, kIocap, 0x40)));
  EXPECT_EQ(port.transact(rd(kNop)), bytes(reply(kOk, kNop, 0)));
}

TEST(SimFirmwareWire, SilentLaserSendsNothing) {
  auto owned = std::make_unique<LaserModel>(downloadConfig(0));
  LaserModel& laser = *owned;
  sim::PtyServer server(std::move(owned));
  server.start();
  Port port(server.portPath(), 9600);
  ASSERT_TRUE(port.ok());
  laser.setDownloadFault({sim::DownloadStep::SilentAfter, 1});
  EXPECT_EQ(port.transact(wr(kDlConfig, 0x3001)), bytes(reply(kOk, kDlConfig, 0x3001)));
  EXPECT_EQ(port.transact(wr(kEar, 5)), bytes(reply(kOk, kEar, 5)));
  EXPECT_TRUE(port.transact(wr(kEar, 6), kNoReply).empty());
  EXPECT_TRUE(port.transact(rd(kNop), kNoReply).empty());
  laser.setDownloadFault({});
  EXPECT_EQ(port.transact(rd(kNop)), bytes(reply(kOk, kNop, 0)));
}

// ---------------------------------------------------------------- images

TEST(RayImage, MadeImagesAreValidAtEveryLength) {
  for (const std::size_t n : {1u, 2u, 3u, 5u, 64u, 1001u, 65536u}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> image = sim::makeRayImage(n, 3);
    ASSERT_EQ(image.size(), n);
    EXPECT_TRUE(sim::rayImageValid(image));
    EXPECT_EQ(sim::rayWords(image).size(), (n + 1) / 2);
    EXPECT_EQ(sim::makeRayImage(n, 3), image);  // the same seed, the same image
    // One byte changed breaks the sum (the pad byte of an odd length is no part of it).
    std::vector<std::uint8_t> broken = image;
    broken[n / 2] ^= 0x01;
    EXPECT_FALSE(sim::rayImageValid(broken));
  }
  EXPECT_NE(sim::makeRayImage(64, 3), sim::makeRayImage(64, 4));
  EXPECT_FALSE(sim::rayImageValid(sim::makeRayImage(0, 3)));
}

TEST(RayImage, WordsAreBigEndianPairsWithAZeroPad) {
  const std::vector<std::uint8_t> five = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(sim::rayWords(five), (std::vector<std::uint16_t>{0x1234, 0x5678, 0x9A00}));
  // 0x0001 + 0xFFFF wraps to 0; a lone zero word is valid, no word at all is not.
  EXPECT_TRUE(sim::rayWordsValid(std::vector<std::uint16_t>{0x0001, 0xFFFF}));
  EXPECT_TRUE(sim::rayWordsValid(std::vector<std::uint16_t>{0}));
  EXPECT_FALSE(sim::rayWordsValid(std::vector<std::uint16_t>{0x0001, 0xFFFE}));
  EXPECT_FALSE(sim::rayWordsValid(std::vector<std::uint16_t>{}));
}

// ---------------------------------------------------------------- executable

#ifdef LORVEX_SIM_EXE
TEST(SimFirmwareExecutable, MakeRayWritesAValidImage) {
  lorvex::testing::TempDir dir;
  const std::string odd = (dir.path() / "odd.ray").string(), whole = (dir.path() / "default.ray").string();
  struct Case {
    std::string args;
    std::string file;  // written, when the exit code is 0
    int exitCode;
    std::size_t bytes;
  } cases[] = {
      {"--make-ray " + odd + " --ray-bytes 1001 --ray-seed 9", odd, 0, 1001},
      {"--make-ray " + whole, whole, 0, 65536},
      {"--make-ray " + (dir.path() / "no-such-folder" / "x.ray").string(), "", 1, 0},
      {"--make-ray " + odd + " --ray-bytes 0", "", 2, 0},
      {"--ray-bytes 10", "", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = lorvex::testing::runCommand(std::string(LORVEX_SIM_EXE) + " " + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    if (c.exitCode != 0) {
      EXPECT_FALSE(r.output.empty());  // says why
      continue;
    }
    const std::string data = lorvex::testing::readFile(c.file);
    EXPECT_EQ(data.size(), c.bytes);
    EXPECT_TRUE(sim::rayImageValid(std::vector<std::uint8_t>(data.begin(), data.end())));
  }
}

TEST(SimFirmwareExecutable, DownloadFaultsFromOptionsAndCommands) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--dl-fail", "abort", "--ear-cp-every", "0"});
  Port port(sim.port(), 9600);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port.transact(wr(kDlConfig, 2)), bytes(reply(kXE, kDlConfig, 0)));

  // Commands are taken asynchronously: wait for each to show.
  sim.command("dl-fail none");
  EXPECT_TRUE(
      lorvex::testing::waitUntil([&] { return port.transact(wr(kDlConfig, 2)) == bytes(reply(kOk, kDlConfig, 2)); }));
  sim.command("dl-fail pending");
  EXPECT_TRUE(lorvex::testing::waitUntil(
      [&] { return port.transact(rd(kNop)) == bytes(reply(kOk, kNop, sim::kPendingFlag)); }));
  sim.command("dl-fail init-write");
  EXPECT_TRUE(lorvex::testing::waitUntil(
      [&] { return port.transact(wr(kDlConfig, 0x3001)) == bytes(reply(kXE, kDlConfig, 0)); }));
}
#endif

}  // namespace
