#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FakeLink.h"
#include "ScriptedLink.h"
#include "TempDir.h"
#include "link/CommunicationLog.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "state/ParameterKeys.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"

using lorvex::CommunicationLog;
using lorvex::kFailedReadWord;
using namespace lorvex::testing;

TEST(CommunicationLog, RingKeepsTheNewest51InOrder) {
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log(ctx, dir.path());
  // Of 60 exchanges the last 51 stay, so the oldest kept is 60 - 51 + 1 = 10: index 0 holds 10 and
  // 1010, index 50 holds 60 and 1060.
  for (int i = 1; i <= 60; ++i) log.Add(1000 + i, i);
  ASSERT_EQ(log.length(), 51u);
  for (std::size_t loc = 0; loc < 51; ++loc) {
    EXPECT_EQ(log.Send(loc), static_cast<lorvex::FrameWord>(10 + loc));
    EXPECT_EQ(log.Receive(loc), static_cast<lorvex::FrameWord>(1010 + loc));
  }
  EXPECT_FALSE(log.Send(log.length()).has_value());
  EXPECT_FALSE(log.Receive(log.length()).has_value());
  EXPECT_EQ(log.entries().size(), 51u);
}

TEST(CommunicationLog, LineFormat) {
  struct Case {
    double seconds;
    lorvex::FrameWord tx, rx;
    const char* line;
    const char* client = "";  // a remote client's exchange names it after the words
  } cases[] = {
      {1.5, 0x81320008, 0x50320008, "Timestamp = 1.500 Sent = 0x81320008 Received = 0x50320008 "},
      {0.0004, 0x0, 0x0, "Timestamp = 0.000 Sent = 0x00000000 Received = 0x00000000 "},
      {12.3456, 0x10420000, kFailedReadWord, "Timestamp = 12.346 Sent = 0x10420000 Received = 0x100000000 "},
      {2.0, 0x60420000, 0x10420546,
       "Timestamp = 2.000 Sent = 0x60420000 Received = 0x10420546 Client = 127.0.0.1:50312 ", "127.0.0.1:50312"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommunicationLog::formatLine(c.seconds, c.tx, c.rx, c.client), c.line);
}

// The line is written by hand for speed; the file's format is printf's, which readers
// of old COMS files know, so the two must agree on every clock and word.
TEST(CommunicationLog, LineFormatIsPrintfsForEveryClockAndWord) {
  std::mt19937_64 random(7);
  // Exact ties (0.0625 is 62.5 thousandths) go to even, as printf rounds them.
  std::vector<double> clocks = {0.0,    -0.0,   0.0005,  0.0015,       0.0025, 1e-9, 0.9995,       59.9995,
                                0.0625, 0.1875, -0.0625, 1e6 + 0.0005, 4e9,    1e15, 1e15 - 0.125, -1e-9};
  for (int i = 0; i < 2000; ++i)
    clocks.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, static_cast<int>(i % 9)));
  const lorvex::FrameWord words[] = {0, 1, 0xABCDEF, 0xFFFFFFFF, kFailedReadWord, ~lorvex::FrameWord{0}};
  for (const double seconds : clocks)
    for (const lorvex::FrameWord tx : words) {
      const lorvex::FrameWord rx = random();
      char expected[128];
      std::snprintf(expected, sizeof expected, "Timestamp = %.3f Sent = 0x%08" PRIX64 " Received = 0x%08" PRIX64 " ",
                    seconds, static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(rx));
      ASSERT_EQ(CommunicationLog::formatLine(seconds, tx, rx), expected) << seconds;
    }
}

TEST(CommunicationLog, FileOnlyAfterAllowAndOnlyLaterExchanges) {
  RecordingContext ctx;
  ctx.serialText = " LX70000123 ";
  TempDir dir;
  CommunicationLog log(ctx, dir.path());
  for (int i = 0; i < 5; ++i) log.Add(0x1, 0x2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  log.AllowLog();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  log.Add(0x50320008, 0x81320008);
  ctx.seconds = 3.75;
  log.Add(kFailedReadWord, 0x10420000);
  const auto path = dir.path() / "COMS_LX70000123_2024-3-5-9-7-2.txt";
  ASSERT_EQ(log.filePath(), path);
  log.flush();
  // The file counts from its first line.
  EXPECT_EQ(readFile(path),
            "Timestamp = 0.000 Sent = 0x81320008 Received = 0x50320008 \n"
            "Timestamp = 2.250 Sent = 0x10420000 Received = 0x100000000 \n");
  // The file is opened once per run: a later identity keeps writing into it.
  ctx.serialText = "OTHER";
  log.Add(0, 0);
  EXPECT_EQ(log.filePath(), path);
}

// As a connection runs it: exchanges are logged before the measurement set exists and
// sets the session time, and again after it; a second connection sets it again. Every
// line of the file counts from the same origin: none carries the machine's uptime, and
// no stamp jumps back.
TEST(CommunicationLog, EveryLineCountsFromTheFilesFirstLine) {
  lorvex::Parameters p;
  p.Add_Parameter(lorvex::keys::Serial, "SN1");
  p.Add_Parameter(lorvex::keys::TimeStamp, "T");
  lorvex::ParameterLinkContext ctx(p);
  TempDir dir;
  CommunicationLog log(ctx, dir.path());
  ScriptedLink link{ScriptedLink::Unknown::ReadsZero};
  lorvex::Measurementlog series(p, dir.path(), [](const std::string&) {});
  lorvex::Measurements measurements(link, p, series);
  log.AllowLog();
  for (int connection = 0; connection < 2; ++connection) {
    for (int i = 0; i < 4; ++i) log.Add(0x1, 0x2);  // identification, the device table
    measurements.create_measurement();
    for (int i = 0; i < 4; ++i) log.Add(0x1, 0x2);  // polling
  }
  log.flush();
  const std::string text = readFile(log.filePath());
  std::vector<double> stamps;
  for (std::size_t at = 0; (at = text.find("Timestamp = ", at)) != std::string::npos; at += 12)
    stamps.push_back(std::stod(text.substr(at + 12)));
  ASSERT_EQ(stamps.size(), 16u) << text;
  EXPECT_EQ(text.substr(0, 18), "Timestamp = 0.000 ") << text;
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i], stamps[i - 1]) << text;
}

TEST(CommunicationLog, HostileSerialNeverLeavesTheLogFolder) {
  // Separators, dots and control characters: whatever the serial holds, the file must lie directly
  // in the folder.
  const char* serials[] = {"../../etc/passwd", "a/b\\c", "..", "x\x01y\nz"};
  for (const char* s : serials) {
    RecordingContext ctx;
    ctx.serialText = s;
    TempDir dir;
    CommunicationLog log(ctx, dir.path());
    log.AllowLog();
    log.Add(0, 0);
    const auto p = log.filePath();
    ASSERT_FALSE(p.empty()) << s;
    EXPECT_EQ(p.parent_path(), dir.path()) << s;
    EXPECT_EQ(p.filename().string().find(".."), std::string::npos) << s;
    EXPECT_TRUE(std::filesystem::exists(p)) << s;
  }
}

TEST(CommunicationLog, UncreatableFileIsReportedOnceAndTheRingGoesOn) {
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log(ctx, dir.path() / "missing" / "folder");
  log.AllowLog();
  for (int i = 0; i < 10; ++i) log.Add(i, i);
  EXPECT_EQ(log.length(), 10u);
  ASSERT_EQ(ctx.lines.size(), 1u);
  EXPECT_NE(ctx.lines[0].find("COMS log file"), std::string::npos);
  EXPECT_TRUE(log.filePath().empty());
}

// A FIFO (mkfifo) is a POSIX kind of file: not built for Windows.
#ifndef _WIN32
// The close protocol waits for the writer, but a disk that hangs must not hold it for
// ever. A FIFO stands for such a disk: nothing is written beyond what it holds until
// someone reads.
TEST(CommunicationLog, FlushWaitsForTheWriterButGivesUpAtItsLimit) {
  using namespace std::chrono_literals;
  RecordingContext ctx;
  TempDir dir;
  const auto path = dir.path() / "COMS_SN1_2024-3-5-9-7-2.txt";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int disk = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(disk, 0);
  CommunicationLog log(ctx, dir.path());
  EXPECT_EQ(log.writerThread(), "");
  EXPECT_TRUE(log.flush(10ms));  // no file, nothing to wait for

  log.AllowLog();
  for (int i = 0; i < 5000; ++i) log.Add(i, i);  // far more than the FIFO holds
  EXPECT_EQ(log.writerThread(), "COMS-log");
  EXPECT_FALSE(log.flush(100ms));

  std::atomic<bool> stop{false};
  std::size_t read = 0;
  std::thread reader([&] {
    char buf[4096];
    while (!stop) {
      const ssize_t n = ::read(disk, buf, sizeof buf);
      if (n > 0) read += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(log.flush(60s));  // only a hang runs into the limit
  stop = true;
  reader.join();
  while (true) {
    char buf[4096];
    const ssize_t n = ::read(disk, buf, sizeof buf);
    if (n <= 0) break;
    read += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(read, 5000 * CommunicationLog::formatLine(1.5, 0, 0).size() + 5000);
  close(disk);
}
#endif
