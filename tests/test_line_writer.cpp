// The log writer when the disk fails: lines reach the file whole or not at all, the
// line after a failure starts on a line of its own, and the writer tells when writing
// stops and when it works again.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/LineWriter.h"

using lorvex::LineWriter;

namespace {

// A disk that takes `room` more bytes and then fails, as a full one does; freeing it
// gives room again. `cut` says whether a file can be cut back.
struct Disk {
  std::mutex mutex;
  std::string file;
  std::size_t room = std::numeric_limits<std::size_t>::max();
  bool cut = true;
};

class DiskSink : public LineWriter::Sink {
 public:
  explicit DiskSink(std::shared_ptr<Disk> disk) : disk_(std::move(disk)) {}
  std::size_t write(const char* data, std::size_t size, std::string& error) override {
    std::lock_guard lock(disk_->mutex);
    const std::size_t n = std::min(size, disk_->room);
    disk_->file.append(data, n);
    disk_->room -= n;
    if (n < size) error = "No space left on device";
    return n;
  }
  bool truncate(std::uint64_t size) override {
    std::lock_guard lock(disk_->mutex);
    if (!disk_->cut || size > disk_->file.size()) return false;
    disk_->file.resize(size);
    return true;
  }

 private:
  std::shared_ptr<Disk> disk_;
};

// What the writer told, in order.
struct Told {
  std::mutex mutex;
  std::vector<LineWriter::State> states;
  LineWriter::StateSink sink() {
    return [this](const LineWriter::State& s) {
      std::lock_guard lock(mutex);
      states.push_back(s);
    };
  }
};

const std::vector<std::string> kComs = {"Timestamp = 1.000 Sent = 0x1 \n", "Timestamp = 2.000 Sent = 0x2 \n",
                                        "Timestamp = 3.000 Sent = 0x3 \n", "Timestamp = 4.000 Sent = 0x4 \n"};
const std::vector<std::string> kData = {"\nTimestamp = 1.000 a = 1.000 ", "\nTimestamp = 2.000 a = 2.000 ",
                                        "\nTimestamp = 3.000 a = 3.000 ", "\nTimestamp = 4.000 a = 4.000 "};

std::string join(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += lines[i];
  return out;
}

}  // namespace

TEST(LineWriter, AFullDiskLosesWholeLinesAndTheNextLineStartsOnItsOwn) {
  const auto& C = kComs;
  const auto& D = kData;
  struct Case {
    const char* what;
    const std::vector<std::string>& lines;  // four lines before the disk fills, two after
    std::size_t room;                       // bytes the disk takes before it is full
    bool cut;
    std::string before;  // what the file holds of the first four lines
    std::uint64_t lost;
  } cases[] = {
      {"COMS, full inside the third line: cut back", C, C[0].size() + C[1].size() + 5, true, join(C, 0, 2), 2},
      {"COMS, full at a line end", C, C[0].size() + C[1].size(), true, join(C, 0, 2), 2},
      {"COMS, full from the start", C, 0, true, "", 4},
      // A file that cannot be cut back keeps the torn part; the next line does not glue on.
      {"COMS, torn and not cut", C, C[0].size() + 5, false, C[0] + C[1].substr(0, 5) + "\n", 3},
      {"DATA, full inside the second row: cut back", D, D[0].size() + 3, true, D[0], 3},
      // A row brings its own leading line end: nothing is added before it.
      {"DATA, torn and not cut", D, D[0].size() + 3, false, D[0] + D[1].substr(0, 3), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto disk = std::make_shared<Disk>();
    disk->room = c.room;
    disk->cut = c.cut;
    Told told;
    auto writer = LineWriter::create(std::make_unique<DiskSink>(disk), "COMS_X.txt", "test-log", told.sink());
    for (std::size_t i = 0; i < 4; ++i) writer->append(c.lines[i]);
    writer->flush();
    // Still full: lost too, and not told again.
    writer->append(c.lines[0]);
    writer->flush();
    {
      std::lock_guard lock(disk->mutex);
      disk->room = std::numeric_limits<std::size_t>::max();
    }
    writer->append(c.lines[2]);
    writer->append(c.lines[3]);
    writer->flush();

    EXPECT_EQ(disk->file, c.before + c.lines[2] + c.lines[3]);
    std::lock_guard lock(told.mutex);
    ASSERT_EQ(told.states.size(), 2u);
    EXPECT_FALSE(told.states[0].writing);
    EXPECT_EQ(told.states[0].error, "No space left on device");
    EXPECT_TRUE(told.states[1].writing);
    EXPECT_EQ(told.states[1].lost, c.lost + 1);
  }
}

TEST(LineWriter, AWriterThatNeverFailsTellsNothing) {
  auto disk = std::make_shared<Disk>();
  Told told;
  auto writer = LineWriter::create(std::make_unique<DiskSink>(disk), "DATA_X.txt", "test-log", told.sink());
  for (const auto& line : kData) writer->append(line);
  writer->flush();
  EXPECT_EQ(disk->file, join(kData, 0, 4));
  EXPECT_TRUE(told.states.empty());
}

#ifdef __linux__
// The system's own full disk.
TEST(LineWriter, DevFullIsToldOnceAsAFullDisk) {
  Told told;
  std::string error;
  auto writer = LineWriter::create("/dev/full", "test-log", told.sink(), &error);
  ASSERT_TRUE(writer) << error;
  for (int i = 0; i < 3; ++i) {
    writer->append(kComs[0]);
    writer->flush();
  }
  std::lock_guard lock(told.mutex);
  ASSERT_EQ(told.states.size(), 1u);
  EXPECT_FALSE(told.states[0].writing);
  EXPECT_EQ(told.states[0].error, "No space left on device");
}
#endif
