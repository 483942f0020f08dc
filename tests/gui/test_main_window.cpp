// The main window: the notebooks of the window list, the menu bar, and the close
// protocol (with the process exit replaced).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppContext.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "TempDir.h"
#include "state/ParameterKeys.h"

using namespace std::chrono_literals;
using lorvex::gui::AppContext;
using lorvex::gui::MainWindow;
using lorvex::testing::endLoops;
using lorvex::testing::runPosted;
namespace keys = lorvex::keys;

namespace {

// A log file on a slow disk: a FIFO that is read a little at a time once `start` is
// called, so a writer thread still holds lines when the window closes.
class SlowFile {
 public:
  explicit SlowFile(const std::filesystem::path& path) {
    // A writer that outlives this reader gets an error, not the signal.
    signal(SIGPIPE, SIG_IGN);
    // The nonblocking open returns at once though no writer exists yet, and a log that opens the
    // path later finds a reader already there. If either call fails, fd_ stays -1 and ready()
    // reports it.
    if (mkfifo(path.c_str(), 0600) == 0) fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  // The thread is told to stop and joined before the descriptor is closed, so it cannot read from
  // a closed one. If start() was not called there is nothing to join.
  ~SlowFile() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  // The reader thread works through `this` and the destructor closes fd_, so the object has to
  // stay in one place.
  SlowFile(const SlowFile&) = delete;
  SlowFile& operator=(const SlowFile&) = delete;

  bool ready() const { return fd_ >= 0; }
  // At most 4096 bytes every 10 ms, about 400 KB a second. 10000 data rows of roughly 40
  // characters thus take about a second to drain.
  void start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        readSome(4096);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  // What reached the file: read so far and what waits in the FIFO now. Only that:
  // reading on would make room for a writer still busy and wait for it.
  std::string contents() {
    // The lock is held over both the question and the read, so the reader thread cannot take the
    // counted bytes in between.
    std::lock_guard lock(mutex_);
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) readLocked(static_cast<std::size_t>(waiting));
    return data_;
  }

 private:
  void readSome(std::size_t most) {
    std::lock_guard lock(mutex_);
    readLocked(most);
  }
  // The caller holds mutex_. A read that finds nothing returns at once with 0 or -1 and leaves
  // data_ as it was; a short read appends just the bytes that came.
  long readLocked(std::size_t most) {
    std::string buf(most, '\0');
    const long n = read(fd_, buf.data(), most);
    if (n > 0) data_.append(buf, 0, static_cast<std::size_t>(n));
    return n;
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string data_;
};

// Counts matches that do not overlap: "\n" in "a\nb\n" gives 2. `part` must not be empty, or the
// search would stay at the same place for good.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<QString> captions(QTabWidget* book) {
  std::vector<QString> out;
  for (int i = 0; i < book->count(); ++i) out.push_back(book->tabText(i));
  return out;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Declared before ctx, which takes its path, and therefore destroyed after it.
  lorvex::testing::TempDir dir;
  AppContext ctx{dir.path()};
  MainWindow* window = nullptr;
  // Starts at a value other than 0, so that a 0 in a test proves the exit hook was called.
  int exitCode = -1;

  void SetUp() override {
    lorvex::session::addStartupParameters(ctx.parameters);
    window = new MainWindow(ctx);
    window->setExitHook([this](int code) { exitCode = code; });
    window->setShutdownWait(1500ms);
    window->show();
    runPosted();
    window->buildTabs();
    runPosted();
  }
  // The loops end while the window still exists; deleting it first could leave one running against
  // destroyed widgets.
  void TearDown() override {
    EXPECT_TRUE(endLoops(ctx));
    delete window;
  }
};

}  // namespace

TEST_F(MainWindowTest, TitleAndTheNotebooksInTheOrderOfTheWindowList) {
  EXPECT_EQ(window->windowTitle(), "Lorvex Graphical User Interface");
  // Every tab module, in the list's order.
  const std::vector<QString> left = {"Connection", "Settings",          "DeviceID",    "FW Upgrade",
                                     "SilkJump",   "ICR Control Board", "AnalogArray", "LXAM1xx"};
  const std::vector<QString> right = {"CLI", "Graph", "Communication", "Sweep"};
  EXPECT_EQ(captions(window->leftNotebook()), left);
  EXPECT_EQ(captions(window->rightNotebook()), right);

  const std::vector<bool> leftVisible = {true, false, false, false, false, false, false, false};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(window->leftNotebook()->isTabVisible(i), leftVisible[i]) << i;
  // CLI waits for a laser; Graph, the first tab shown, is the one selected.
  EXPECT_FALSE(window->rightNotebook()->isTabVisible(0));
  EXPECT_TRUE(window->rightNotebook()->isTabVisible(1));
  EXPECT_TRUE(window->rightNotebook()->isTabVisible(2));
  // The Sweep tab waits for a laser.
  EXPECT_FALSE(window->rightNotebook()->isTabVisible(3));
  EXPECT_EQ(window->leftNotebook()->currentIndex(), 0);
  EXPECT_EQ(window->rightNotebook()->currentIndex(), 1);
}

TEST_F(MainWindowTest, EveryBuiltTabIsRegisteredAndStartsWithItsFlagFalse) {
  for (const char* name : {"Connection", "Settings", "Device", "CLI", "FWUpgrade", "SilkJumpLXTR700", "Graph",
                           "Communication", "ICR", "AnalogArray", "LXAM1xx", "Sweep"}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ctx.ui.state(name)) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
  }
  // A name no tab has is named and the caller goes on.
  testing::internal::CaptureStdout();
  ctx.ui.enable("NoSuchTab");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No tab found for NoSuchTab\n");
}

TEST_F(MainWindowTest, EnablingAHiddenTabShowsItBetweenItsNeighbours) {
  ctx.ui.enable("Device");
  runPosted();
  QTabWidget* left = window->leftNotebook();
  EXPECT_TRUE(left->isTabVisible(2));
  EXPECT_EQ(left->currentIndex(), 2);
  EXPECT_EQ(left->tabText(1), "Settings");
}

TEST_F(MainWindowTest, TheMenuBarHoldsTheVersionEntryWhichDoesNothing) {
  const auto actions = window->menuBar()->actions();
  // Stops the test here if the entry is missing, since actions[0] is used below.
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), "v2026.09.02");
  EXPECT_EQ(actions[0]->menu(), nullptr);
  actions[0]->trigger();
  runPosted();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::SHUTDOWN).isTrue());
}

TEST_F(MainWindowTest, ClosingRaisesShutdownEndsTheLoopsAndListsTheRest) {
  // Sleeps for twice the 1500 ms shutdown wait, so it is still living when the wait runs out. That
  // also forces the close to use its whole wait.
  ctx.threads.start("Lingering", [] { std::this_thread::sleep_for(3s); });
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  window->close();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ctx.parameters.Get_Parameter(keys::SHUTDOWN).isTrue());
  EXPECT_FALSE(window->isVisible());
  EXPECT_GE(took, 1500ms);
  const auto done = out.find("All done. Exiting application.\n");
  // Has to stop the test: a search starting from npos finds nothing, and the check that Device is
  // not listed would then pass for the wrong reason.
  ASSERT_NE(done, std::string::npos) << out;
  EXPECT_NE(out.find("Terminating thread Device\n"), std::string::npos) << out;
  // Only the thread that outlived the wait is listed.
  EXPECT_NE(out.find("\nLingering\n", done), std::string::npos) << out;
  // The newlines on both sides ask for a whole line, so "Terminating thread Device" does not
  // match. The newline ending the "All done" line can serve as the first one.
  EXPECT_EQ(out.find("\nDevice\n", done), std::string::npos) << out;
}

TEST_F(MainWindowTest, ClosingWhileConnectedRunsTheDisconnectSequence) {
  bool disconnected = false;
  window->setDisconnectHook([&] {
    disconnected = true;
    ctx.parameters.Add_Parameter(keys::Connected, false);
  });
  // Set before the close, which runs the hook only while connected; the hook clears the flag
  // again, as a disconnect would.
  ctx.parameters.Add_Parameter(keys::Connected, true);
  testing::internal::CaptureStdout();
  window->close();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(disconnected);
  EXPECT_FALSE(ctx.parameters.Get_Parameter(keys::Connected).isTrue());
}

TEST_F(MainWindowTest, ClosingWhileNotConnectedSkipsTheDisconnect) {
  bool disconnected = false;
  window->setDisconnectHook([&] { disconnected = true; });
  testing::internal::CaptureStdout();
  window->close();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(disconnected);
}

TEST_F(MainWindowTest, ClosingWritesTheLastLogLinesAndListsTheWriterThreads) {
  ctx.parameters.Add_Parameter(keys::Serial, "LX1");
  ctx.parameters.Add_Parameter(keys::TimeStamp, "T1");
  const auto logs = dir.path() / "Logfiles";
  std::filesystem::create_directories(logs);
  SlowFile coms(logs / "COMS_LX1_T1.txt");
  SlowFile data(logs / "DATA_LX1_T1.txt");
  ASSERT_TRUE(coms.ready() && data.ready());

  // Before the writers block: capturing flushes every stdio stream, theirs too.
  testing::internal::CaptureStdout();
  // Lines logged in the last moment: far more than the disk takes before the close.
  constexpr int kLines = 10000;
  ctx.comsLog.AllowLog();
  ctx.series.AllowLog();
  for (int i = 0; i < kLines; ++i) {
    ctx.comsLog.Add(0x1000000u + static_cast<unsigned>(i), static_cast<unsigned>(i));
    ctx.series.AddData(i, {{"power(dBm)", 1.0}});
  }

  std::string comsText, dataText;
  window->setShutdownWait(0ms);
  window->setLogFlushLimit(60s);  // only a hang runs into it
  window->setExitHook([&](int code) {
    exitCode = code;
    comsText = coms.contents();
    dataText = data.contents();
  });
  coms.start();
  data.start();
  window->close();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(count(comsText, "\n"), static_cast<std::size_t>(kLines));
  char last[64];
  std::snprintf(last, sizeof last, "Sent = 0x%08X ", static_cast<unsigned>(kLines - 1));
  const auto tail = [](const std::string& text) { return text.substr(text.size() > 200 ? text.size() - 200 : 0); };
  EXPECT_NE(comsText.find(last), std::string::npos) << tail(comsText);
  EXPECT_EQ(count(dataText, "Timestamp = "), static_cast<std::size_t>(kLines));
  const std::string lastRow = "Timestamp = " + std::to_string(kLines - 1) + ".000 power(dBm) = 1.000 ";
  EXPECT_TRUE(dataText.ends_with(lastRow)) << tail(dataText);

  const auto done = out.find("All done. Exiting application.\n");
  ASSERT_NE(done, std::string::npos) << out;
  EXPECT_NE(out.find("\nCOMS-log\n", done), std::string::npos) << out;
  EXPECT_NE(out.find("\nDATA-log\n", done), std::string::npos) << out;
  EXPECT_NE(out.find("\nCSV-log\n", done), std::string::npos) << out;
}

// The logs that stop being written say so on every tab, not only on the console, and
// say so again when they resume. Logfiles is a file here; the next connection finds
// it mended.
TEST_F(MainWindowTest, TheStatusLineSaysWhenLoggingStopsAndWhenItResumes) {
  ctx.parameters.Add_Parameter(keys::Serial, "LX1");
  ctx.parameters.Add_Parameter(keys::TimeStamp, "T1");
  const auto logs = dir.path() / "Logfiles";
  std::ofstream(logs) << "not a folder";
  EXPECT_EQ(window->logStatusLine(), nullptr);  // nothing to tell yet

  int connections = 0;
  const auto connection = [this, &connections] {
    testing::internal::CaptureStdout();
    ctx.comsLog.AllowLog();
    ctx.series.AllowLog();
    // Each connection makes a new measurement set, and with it a new table.
    ctx.parameters.Add_Parameter(keys::sessiontime, 100.0 * ++connections);
    ctx.comsLog.Add(0x10420546, 0x00420000);
    ctx.series.AddData(1.0, {{"power(dBm)", 13.5}});
    ctx.comsLog.flush();
    ctx.series.flush();
    ctx.sessionCsv.flush();
    testing::internal::GetCapturedStdout();
  };
  const auto shown = [this] {
    const QLabel* line = window->logStatusLine();
    return line ? line->text().toStdString() : std::string();
  };
  connection();
  ASSERT_TRUE(lorvex::testing::waitFor([&] { return shown().find("Logging stopped") != std::string::npos; }, 10s));
  const std::string stopped = shown();
  EXPECT_NE(stopped.find("Logging stopped: could not create the COMS log file " + (logs / "COMS_LX1_T1.txt").string() +
                         ": Not a directory"),
            std::string::npos)
      << stopped;
  EXPECT_NE(stopped.find("Logging stopped: could not create the data log file " + (logs / "DATA_LX1_T1.txt").string()),
            std::string::npos)
      << stopped;
  EXPECT_NE(
      stopped.find("Logging stopped: could not create the session CSV file " + (logs / "DATA_LX1_T1.csv").string()),
      std::string::npos)
      << stopped;
  EXPECT_TRUE(window->statusBar()->isVisible());

  std::filesystem::remove(logs);
  std::filesystem::create_directories(logs);
  connection();
  ASSERT_TRUE(lorvex::testing::waitFor([&] { return shown().find("Logging stopped") == std::string::npos; }, 10s))
      << shown();
  EXPECT_EQ(shown(), "Logging resumed: the COMS log file " + (logs / "COMS_LX1_T1.txt").string() +
                         " was created\nLogging resumed: the data log file " + (logs / "DATA_LX1_T1.txt").string() +
                         " was created\nLogging resumed: the session CSV file " + (logs / "DATA_LX1_T1.csv").string() +
                         " was created");
}
