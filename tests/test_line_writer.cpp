// The log writer when the disk fails: lines reach the file whole or not at all, the
// line after a failure starts on a line of its own, and the writer tells when writing
// stops and when it works again.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"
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

namespace {

// The files a writer makes past its cap, in the order it makes them; the first is the
// one it was created over. The next `refuse` files cannot be made.
struct Folder {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<Disk>>> files;
  int refuse = 0;
  int named = 0;

  explicit Folder(std::shared_ptr<Disk> first) { files.emplace_back("part-1.txt", std::move(first)); }

  LineWriter::SinkOpener opener() {
    return [this](const std::filesystem::path& path, std::string& error) -> std::unique_ptr<LineWriter::Sink> {
      std::lock_guard lock(mutex);
      if (refuse > 0) {
        --refuse;
        error = "Permission denied";
        return nullptr;
      }
      auto disk = std::make_shared<Disk>();
      files.emplace_back(path.string(), disk);
      return std::make_unique<DiskSink>(disk);
    };
  }
  std::function<std::filesystem::path()> nextPath() {
    return [this] {
      std::lock_guard lock(mutex);
      return std::filesystem::path("part-" + std::to_string(files.size() + 1) + "-" + std::to_string(++named) + ".txt");
    };
  }
  std::vector<std::string> contents() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& [name, disk] : files) {
      std::lock_guard d(disk->mutex);
      out.push_back(disk->file);
    }
    return out;
  }
};

// What the writer told of its new files, in order.
struct NewFiles {
  struct Event {
    std::string from, to, error;
  };
  std::mutex mutex;
  std::vector<Event> events;
  auto sink() {
    return [this](const std::filesystem::path& from, const std::filesystem::path& to, const std::string& error) {
      std::lock_guard lock(mutex);
      events.push_back({from.string(), to.string(), error});
    };
  }
};

// Lines of different lengths, in the two shapes the logs write.
std::vector<std::string> numberedLines(bool leadingLineEnd, int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    const std::string body = "Timestamp = " + std::to_string(i) + ".000 Sent = 0x" + std::string(i % 7 + 1, 'A') + " ";
    lines.push_back(leadingLineEnd ? "\n" + body : body + "\n");
  }
  return lines;
}

}  // namespace

// Past the cap a log goes on in a new file that starts with the preamble again; the
// files one after another hold every line once, in order, none split between two, and
// none larger than the cap unless it holds a single line.
TEST(LineWriter, PastItsCapALogGoesOnInNewFilesAndLosesNoLine) {
  const std::string kPreamble = "# console_version: 1\ntime_iso,elapsed_s,a\n";
  const auto coms = numberedLines(false, 40);
  const auto data = numberedLines(true, 40);
  const std::size_t longest = coms[5].size();  // i % 7 == 6
  struct Case {
    const char* what;
    const std::vector<std::string>& lines;
    std::string preamble;
    std::uint64_t cap;
    bool oneBatch;      // all lines in one batch, or flushed one at a time
    std::size_t files;  // how many there are at the end; 0: more than one, not counted here
  } cases[] = {
      {"no cap", coms, "", 0, true, 1},
      {"a cap larger than the log", coms, kPreamble, 1 << 20, false, 1},
      {"COMS lines, one batch", coms, "", 200, true, 0},
      {"COMS lines, one at a time", coms, "", 200, false, 0},
      {"DATA rows, one batch", data, "", 150, true, 0},
      {"DATA rows, one at a time", data, "", 150, false, 0},
      {"CSV records under a preamble, one batch", coms, kPreamble, 250, true, 0},
      {"CSV records under a preamble, one at a time", coms, kPreamble, 250, false, 0},
      // Smaller than any line: a line a file, never split.
      {"a cap below a line", coms, "", 10, true, 40},
      {"a cap below the preamble", data, kPreamble, 10, false, 40},
      {"a cap of exactly the longest line", coms, "", longest, true, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = std::make_shared<Disk>();
    Folder folder(first);
    NewFiles told;
    LineWriter::Rollover rollover{c.cap, folder.nextPath(), told.sink()};
    auto writer = LineWriter::create(std::make_unique<DiskSink>(first), "part-1.txt", "test-log", nullptr, c.preamble,
                                     rollover, folder.opener());
    for (const auto& line : c.lines) {
      writer->append(line);
      if (!c.oneBatch) writer->flush();
    }
    writer->flush();

    const auto files = folder.contents();
    if (c.files) {
      EXPECT_EQ(files.size(), c.files);
    } else {
      EXPECT_GT(files.size(), 1u);
    }
    // Where each line ends in the log as a whole: a file begins and ends only there.
    std::set<std::size_t> lineEnds = {0};
    std::size_t offset = 0;
    for (const auto& line : c.lines) lineEnds.insert(offset += line.size());
    std::string joined;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& f = files[i];
      ASSERT_EQ(f.rfind(c.preamble, 0), 0u) << "file " << i << ": " << f;
      const std::size_t from = joined.size();
      joined += f.substr(c.preamble.size());
      EXPECT_TRUE(lineEnds.count(from) && lineEnds.count(joined.size())) << "file " << i << " splits a line: " << f;
      const auto lines = std::distance(lineEnds.upper_bound(from), lineEnds.upper_bound(joined.size()));
      EXPECT_GE(lines, 1) << "file " << i;
      if (c.cap > 0 && lines > 1) {
        EXPECT_LE(f.size(), c.cap) << "file " << i;
      }
    }
    EXPECT_EQ(joined, join(c.lines, 0, c.lines.size()));
    EXPECT_EQ(writer->path().string(), folder.files.back().first);

    std::lock_guard lock(told.mutex);
    ASSERT_EQ(told.events.size(), files.size() - 1);
    for (std::size_t i = 0; i < told.events.size(); ++i) {
      EXPECT_EQ(told.events[i].from, folder.files[i].first);
      EXPECT_EQ(told.events[i].to, folder.files[i + 1].first);
      EXPECT_EQ(told.events[i].error, "");
    }
  }
}

// A new file that cannot be made (a full folder, a name taken) loses nothing: the lines
// go on into the current file, the failure is told once, and the next new file that can
// be made is told too.
TEST(LineWriter, ANewFileThatCannotBeMadeLeavesTheLinesInTheCurrentOne) {
  const auto lines = numberedLines(false, 12);
  auto first = std::make_shared<Disk>();
  Folder folder(first);
  folder.refuse = 2;
  NewFiles told;
  auto writer = LineWriter::create(std::make_unique<DiskSink>(first), "part-1.txt", "test-log", nullptr, {},
                                   {lines[0].size() + 1, folder.nextPath(), told.sink()}, folder.opener());
  // One line a batch: each batch past the first tries a new file once.
  for (const auto& line : lines) {
    writer->append(line);
    writer->flush();
  }
  const auto files = folder.contents();
  ASSERT_GE(files.size(), 2u);
  // The first two tries failed: the second and third lines stayed in the first file.
  EXPECT_EQ(files[0], join(lines, 0, 3));
  std::string joined;
  for (const auto& f : files) joined += f;
  EXPECT_EQ(joined, join(lines, 0, lines.size()));

  std::lock_guard lock(told.mutex);
  ASSERT_GE(told.events.size(), 2u);
  EXPECT_EQ(told.events[0].from, "part-1.txt");
  EXPECT_EQ(told.events[0].error, "Permission denied");
  // The second failure is not told again; the file after it is.
  EXPECT_EQ(told.events[1].error, "");
  EXPECT_EQ(told.events[1].from, "part-1.txt");
  EXPECT_EQ(told.events[1].to, folder.files[1].first);
}

// On the disk: a next file whose name exists already is never replaced.
TEST(LineWriter, AnExistingFileIsNeverReplacedByTheNextOne) {
  lorvex::testing::TempDir dir;
  const auto taken = dir.path() / "COMS_X_2.txt";
  std::ofstream(taken, std::ios::binary) << "an earlier run's\n";  // binary: no CR on Windows
  std::vector<std::filesystem::path> names = {taken, dir.path() / "COMS_X_3.txt"};
  std::mutex namesMutex;
  NewFiles told;
  LineWriter::Rollover rollover{1,
                                [&] {
                                  std::lock_guard lock(namesMutex);
                                  auto next = names.front();
                                  if (names.size() > 1) names.erase(names.begin());
                                  return next;
                                },
                                told.sink()};
  std::string error;
  auto writer = LineWriter::create(dir.path() / "COMS_X_1.txt", "test-log", nullptr, &error, {}, rollover);
  ASSERT_TRUE(writer) << error;
  for (const auto& line : {kComs[0], kComs[1], kComs[2]}) {
    writer->append(line);
    writer->flush();
  }
  EXPECT_EQ(lorvex::testing::readFile(taken), "an earlier run's\n");
  EXPECT_EQ(lorvex::testing::readFile(dir.path() / "COMS_X_1.txt"), kComs[0] + kComs[1]);
  EXPECT_EQ(lorvex::testing::readFile(dir.path() / "COMS_X_3.txt"), kComs[2]);
  EXPECT_EQ(writer->path(), dir.path() / "COMS_X_3.txt");
  std::lock_guard lock(told.mutex);
  ASSERT_EQ(told.events.size(), 2u);
  EXPECT_EQ(told.events[0].to, taken.string());
  EXPECT_EQ(told.events[0].error, "File exists");
  EXPECT_EQ(told.events[1].to, (dir.path() / "COMS_X_3.txt").string());
}
