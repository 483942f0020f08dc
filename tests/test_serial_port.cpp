// The POSIX serial port against pseudo-terminals: the master side plays the
// device, and tcgetattr on it shows the settings the slave was given.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/PosixSerialPort.h"
#include "link/SerialPort.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal whose slave nobody holds yet.
struct Pty {
  // -1 stands for "no master". closeMaster() puts it back, so a test that closes the master early
  // does not have the destructor close the same number again.
  int master = -1;
  std::string slave;

  // Opens both ends but keeps only the master and the slave's path. On failure master stays
  // negative or slave stays empty, which SerialPortTest::SetUp() checks before a test body runs.
  Pty() {
    int s = -1;
    if (openpty(&master, &s, nullptr, nullptr, nullptr) != 0) return;
    char name[128];
    if (ptsname_r(master, name, sizeof name) == 0) slave = name;
    ::close(s);
  }
  ~Pty() { closeMaster(); }
  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  // A short write counts as failure. An empty string succeeds, since writing 0 bytes returns 0,
  // and the "nothing at all" row of the read test relies on that.
  bool send(const std::string& bytes) const {
    return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What the port wrote, up to n bytes; stops early only if nothing comes for seconds.
  std::string receive(std::size_t n) const {
    std::string out;
    while (out.size() < n) {
      pollfd p{master, POLLIN, 0};
      // The 5000 ms apply to each gap between pieces, not to the whole transfer, so a long but
      // steady stream is never cut off.
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      // Reading is capped at what is still missing, so bytes beyond n stay in the master for the
      // next receive().
      const ssize_t r = ::read(master, buf, std::min(sizeof buf, n - out.size()));
      if (r <= 0) break;
      out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
  }
  // t starts zeroed, so a failed tcgetattr leaves zeros to compare, not leftover stack contents.
  termios settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
};

// Bytes from the master reach the slave's input through a kernel work item, so
// they may not be counted the instant the write returns.
bool waitUntilWaiting(SerialPort& port, long expected) {
  // Only the exact count ends the wait early. A port that reports -1 never matches, so the wait
  // runs its full five seconds and returns false.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (port.waiting() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Returns the bytes read and hands the raw result back through count. A failed read gives -1 there
// and an empty string here, while a time-out gives 0 and the same empty string, so callers check
// count to tell them apart.
std::string readString(SerialPort& port, std::size_t n, long* count) {
  std::vector<std::uint8_t> buf(n);
  *count = port.read(buf.data(), n);
  return std::string(buf.begin(), buf.begin() + std::max(*count, 0L));
}

// Root opens anything, so as root the attempt runs as nobody in a child; an
// ordinary user simply takes away its own permission.
std::pair<OpenError, std::string> openWithoutPermission(const std::string& path) {
  // The test is on the effective user, since that is the identity the kernel checks when a file is
  // opened.
  if (geteuid() != 0) {
    ::chmod(path.c_str(), 0);
    const OpenResult r = openSerialPort(path, 9600, 0.05);
    return {r.error, r.message};
  }
  int fds[2];
  // The pipe carries the child's result back, because nothing the child stores in its own memory
  // after the fork reaches the parent.
  if (::pipe(fds) != 0) return {OpenError::None, "pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    ::close(fds[0]);
    // The order matters: supplementary groups go first, then the group, then the user, because
    // after setuid the process no longer has the right to change its groups. Any failure exits
    // with 2, which the parent reports as an attempt that did not run.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const OpenResult r = openSerialPort(path, 9600, 0.05);
    // The report is one character for the error, counted up from '0', followed by the message. An
    // error with the value 3 would travel as "3" plus the text.
    const std::string report = std::string(1, static_cast<char>('0' + static_cast<int>(r.error))) + r.message;
    // _exit ends the child on the spot, so it neither returns into the test runner nor runs
    // destructors and exit handlers copied from the parent.
    _exit(::write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  // Reads until end of file, which comes only when every write end is closed; that is why the
  // parent closes its own copy first. Draining before waitpid also keeps the child from blocking
  // on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  // If fork failed, child is negative and the test stops before waitpid. Each of these failures
  // returns OpenError::None, which cannot pass for the PermissionDenied the caller expects.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      report.empty())
    return {OpenError::None, "the unprivileged attempt did not run"};
  return {static_cast<OpenError>(report[0] - '0'), report.substr(1)};
}

// Gives each test a fresh pseudo-terminal. Ports are locals of the test body, so they are
// destroyed before pty closes the master.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    ASSERT_FALSE(pty.slave.empty());
  }
  // Uses EXPECT because a fatal assertion needs a function returning void. After a failure the
  // returned pointer may be null, so callers assert on it before use.
  std::unique_ptr<SerialPort> open(int baud = 9600, double timeout = 0.05) {
    OpenResult r = openSerialPort(pty.slave, baud, timeout);
    EXPECT_EQ(r.error, OpenError::None) << r.message;
    return std::move(r.port);
  }
  Pty pty;
};

TEST_F(SerialPortTest, ConfiguresRawEightNOneAndChangesRate) {
  auto port = open(9600);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->name(), pty.slave);

  // Reads the settings back through the master, so it checks what the terminal really holds and
  // not what the port says about itself.
  auto expectRaw = [&](speed_t speed) {
    const termios t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), speed);
    EXPECT_EQ(cfgetispeed(&t), speed);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0, a read on the descriptor returns at once with whatever is there,
    // so the port's time-outs cannot come from the terminal driver.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  };
  expectRaw(B9600);

  // The rates go down as well as up, and the full raw check is repeated after each, so a rate
  // change that disturbs another setting is caught.
  const struct {
    int baud;
    speed_t code;
  } rates[] = {{38400, B38400},   {1200, B1200},     {115200, B115200},
               {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& rate : rates) {
    SCOPED_TRACE(rate.baud);
    ASSERT_TRUE(port->setBaudRate(rate.baud)) << port->lastError();
    EXPECT_EQ(port->baudRate(), rate.baud);
    expectRaw(rate.code);
  }

  // A refused rate must leave both the reported rate and the terminal at the last good one,
  // 921600.
  EXPECT_FALSE(port->setBaudRate(12345));
  EXPECT_NE(port->lastError().find("12345"), std::string::npos) << port->lastError();
  EXPECT_EQ(port->baudRate(), 921600);
  expectRaw(B921600);
}

TEST_F(SerialPortTest, ReadReturnsWhatArrivedWithinTheTimeout) {
  auto port = open();
  ASSERT_TRUE(port);
  const struct {
    std::string sent;
    std::size_t asked;
    long expected;
  } cases[] = {
      {"ABCD", 4, 4},                                      // exactly what was asked
      {"ABCDEF", 4, 4},                                    // the rest stays waiting
      {"AB", 4, 2},                                        // partial at the time-out
      {"", 3, 0},                                          // nothing at all
      {std::string("\x00\xff\x0d\x0a\x11\x13", 6), 6, 6},  // raw: no byte is special
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sent));
    // Clears what the previous row left. After "ABCDEF" with 4 asked, "EF" still waits and would
    // otherwise lead the next row's data.
    ASSERT_TRUE(port->discardInput());
    ASSERT_TRUE(pty.send(c.sent));
    // Waits until all bytes are in, so that the read's result depends on the amount asked and not
    // on delivery speed.
    ASSERT_TRUE(waitUntilWaiting(*port, static_cast<long>(c.sent.size())));
    long count = 0;
    EXPECT_EQ(readString(*port, c.asked, &count), c.sent.substr(0, c.asked));
    EXPECT_EQ(count, c.expected);
    // The unread rest must still be counted: 6 sent and 4 read leaves 2.
    EXPECT_EQ(port->waiting(), static_cast<long>(c.sent.size() - static_cast<std::size_t>(count)));
  }
}

TEST_F(SerialPortTest, ReadSomeTakesWhatIsInOnceAByteHasCome) {
  auto port = open(9600, 30.0);  // a call that waited for more than it has would take this long
  ASSERT_TRUE(port);
  const struct {
    std::string sent;
    std::size_t asked;
    long expected;
  } cases[] = {
      {"ABCDEF", 4, 4},  // no more than asked; the rest stays waiting
      {"AB", 4, 2},      // what is there, without waiting for the rest
      {"A", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sent));
    ASSERT_TRUE(port->discardInput());
    ASSERT_TRUE(pty.send(c.sent));
    ASSERT_TRUE(waitUntilWaiting(*port, static_cast<long>(c.sent.size())));
    std::uint8_t buf[8] = {};
    EXPECT_EQ(port->readSome(buf, c.asked), c.expected);
    // The length comes from the expected count, not the returned one, so a wrong result such as -1
    // cannot turn into a huge size here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(c.expected)),
              c.sent.substr(0, static_cast<std::size_t>(c.expected)));
    EXPECT_EQ(port->waiting(), static_cast<long>(c.sent.size()) - c.expected);
  }
  // Nothing in: it waits for the first byte.
  std::thread device([&] {
    // The pause gives readSome() time to start waiting on an empty input before the byte arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.send("Z");
  });
  std::uint8_t b[4] = {};
  EXPECT_EQ(port->readSome(b, 4), 1);
  device.join();
  EXPECT_EQ(b[0], 'Z');
  // And gives up at the time-out with nothing.
  port->setReadTimeout(0.05);
  // 0 means the time-out passed; -1 is kept for failures. The new time-out applies to the port
  // already open, which was opened with 30 seconds.
  EXPECT_EQ(port->readSome(b, 4), 0);
}

TEST_F(SerialPortTest, ReadWaitsForBytesThatArriveLater) {
  auto port = open(9600, 30.0);  // long enough that only arrival can end the read
  ASSERT_TRUE(port);
  std::thread device([&] {
    // The bytes come one at a time, about 5 ms apart, so a single read has to collect across
    // several arrivals.
    for (char c : std::string("WXYZ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pty.send(std::string(1, c));
    }
  });
  long count = 0;
  const std::string got = readString(*port, 4, &count);
  // No fatal assertion may stand between starting the thread and this join: returning early would
  // destroy a joinable thread and end the program.
  device.join();
  EXPECT_EQ(count, 4);
  EXPECT_EQ(got, "WXYZ");
}

TEST_F(SerialPortTest, WriteDeliversEveryByteEvenPastTheKernelBuffer) {
  auto port = open();
  ASSERT_TRUE(port);
  // Larger than a pty buffer, so writing has to wait for room part way.
  std::vector<std::uint8_t> data(256 * 1024);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, while i =
  // 256 gives 1792 + 1, which is 1 as a byte. A lost, doubled or swapped block therefore shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::string received;
  // The master must be drained while the port writes. In one thread the write would wait for room
  // that nobody makes.
  std::thread device([&] { received = pty.receive(data.size()); });
  EXPECT_TRUE(port->write(data.data(), data.size())) << port->lastError();
  device.join();
  EXPECT_EQ(received, std::string(data.begin(), data.end()));

  const std::uint8_t one = 0x5A;
  EXPECT_TRUE(port->write(&one, 1));
  EXPECT_EQ(pty.receive(1), "\x5A");
}

TEST_F(SerialPortTest, DiscardInputEmptiesTheInput) {
  auto port = open();
  ASSERT_TRUE(port);
  ASSERT_TRUE(pty.send("stale"));
  ASSERT_TRUE(waitUntilWaiting(*port, 5));
  EXPECT_TRUE(port->discardInput());
  EXPECT_EQ(port->waiting(), 0);
  std::uint8_t b;
  EXPECT_EQ(port->read(&b, 1), 0);
}

TEST_F(SerialPortTest, OpenFailuresAreClassifiedAndNameThePort) {
  // Must stay open throughout the table, since the InUse row depends on it.
  auto held = open();
  ASSERT_TRUE(held);
  const std::string regularFile =
      (fs::temp_directory_path() / ("lorvex-not-a-tty-" + std::to_string(getpid()))).string();
  std::ofstream(regularFile) << "x";

  // The 12345 row names the held port yet expects BadBaudRate, so a bad rate is reported ahead of
  // a port in use. Bare names are looked up under /dev, as the messages show. An empty inMessage
  // matches any text, so that row checks only the error code.
  const struct {
    std::string name;
    int baud;
    OpenError error;
    std::string inMessage;
  } cases[] = {
      {pty.slave, 9600, OpenError::InUse, pty.slave + " is in use"},
      {"/dev/lorvex-no-such-port", 9600, OpenError::NotFound, "/dev/lorvex-no-such-port does not exist"},
      {"lorvex-no-such-port", 9600, OpenError::NotFound, "/dev/lorvex-no-such-port"},
      {"COM7", 9600, OpenError::NotFound, "/dev/COM7"},
      {"", 9600, OpenError::NotFound, ""},
      {pty.slave, 12345, OpenError::BadBaudRate, "12345"},
      {regularFile, 9600, OpenError::Other, regularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " @ " + std::to_string(c.baud));
    const OpenResult r = openSerialPort(c.name, c.baud, 0.05);
    EXPECT_FALSE(r.port);
    EXPECT_EQ(r.error, c.error);
    EXPECT_NE(r.message.find(c.inMessage), std::string::npos) << r.message;
  }
  fs::remove(regularFile);

  // None of the failed attempts disturbed the holder.
  ASSERT_TRUE(pty.send("ok"));
  ASSERT_TRUE(waitUntilWaiting(*held, 2));
  long count = 0;
  EXPECT_EQ(readString(*held, 2, &count), "ok");
}

TEST_F(SerialPortTest, PermissionDeniedNamesTheOwningGroup) {
  // Removes access for group and others, so the unprivileged child is refused when the test runs
  // as root.
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0600), 0);
  struct stat st {};
  ASSERT_EQ(::stat(pty.slave.c_str(), &st), 0);
  const group* g = getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  // Copied at once, because getgrgid returns static storage that a later group lookup may
  // overwrite.
  const std::string groupName = g->gr_name;

  const auto [error, message] = openWithoutPermission(pty.slave);
  EXPECT_EQ(error, OpenError::PermissionDenied);
  EXPECT_NE(message.find("No permission to open " + pty.slave), std::string::npos) << message;
  // For a device owned by group root, only the error and the path are required of the message.
  if (groupName != "root") {
    EXPECT_NE(message.find("group '" + groupName + "'"), std::string::npos) << message;
  }
}

TEST_F(SerialPortTest, ClosingTheMasterEndsThePortPromptly) {
  auto port = open(9600, 5.0);  // a read that spun until its time-out would take this long
  ASSERT_TRUE(port);
  EXPECT_TRUE(serialDevicePresent(pty.slave));
  // Closing the master hangs up the slave and removes its node under /dev/pts, so the presence
  // check below turns false even though the port is still open.
  pty.closeMaster();

  std::uint8_t buf[4];
  // A lost device gives -1, unlike the 0 of a time-out, so callers can tell a silent device from
  // one that is gone.
  EXPECT_EQ(port->read(buf, 4), -1);
  EXPECT_FALSE(port->lastError().empty());
  EXPECT_EQ(port->waiting(), -1);
  EXPECT_FALSE(port->write(buf, 1));
  EXPECT_FALSE(serialDevicePresent(pty.slave));
}

TEST_F(SerialPortTest, BareNamesResolveUnderDev) {
  const std::string bare = pty.slave.substr(std::string("/dev/").size());  // "pts/N"
  ASSERT_EQ("/dev/" + bare, pty.slave);
  EXPECT_TRUE(serialDevicePresent(bare));

  // 19200 differs from the fixture's default of 9600, so the settings check shows that the rate
  // passed here was used.
  OpenResult r = openSerialPort(bare, 19200, 0.05);
  ASSERT_TRUE(r.port) << r.message;
  EXPECT_EQ(r.port->name(), pty.slave);
  const termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
}

TEST_F(SerialPortTest, CloseIsFinalIdempotentAndReleasesThePort) {
  // A second descriptor on the slave outlives the port, as with any pty, and
  // watches the tty's exclusive flag (opened first: the flag would refuse it).
  const int observer = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  // Gives 1 or 0 for the flag and -1 if the ioctl fails, so a failed query satisfies neither check
  // below.
  auto exclusive = [&] {
    int on = -1;
    return ioctl(observer, TIOCGEXCL, &on) == 0 ? on : -1;
  };
  auto port = open();
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->isOpen());
  EXPECT_EQ(exclusive(), 1);
  port->close();
  // The flag belongs to the terminal, which the observer keeps alive, so 0 here means the port
  // cleared it and not that the terminal went away.
  EXPECT_EQ(exclusive(), 0);
  port->close();
  EXPECT_FALSE(port->isOpen());
  std::uint8_t b = 0;
  EXPECT_EQ(port->read(&b, 1), -1);
  EXPECT_FALSE(port->write(&b, 1));
  EXPECT_EQ(port->waiting(), -1);
  EXPECT_FALSE(port->discardInput());
  EXPECT_FALSE(port->setBaudRate(19200));

  // Reopening the same slave must work while the closed port object still exists.
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isOpen());
  ::close(observer);
}

// A name counts with or without the /dev/ prefix, but directories, regular files, missing paths
// and the empty name do not.
TEST(SerialDevicePresent, OnlyCharacterDevicesCount) {
  const std::string file = (fs::temp_directory_path() / ("lorvex-present-" + std::to_string(getpid()))).string();
  std::ofstream(file) << "x";
  const struct {
    std::string name;
    bool present;
  } cases[] = {{"/dev/tty", true}, {"tty", true}, {"/dev", false}, {file, false}, {"/dev/lorvex-no-such-port", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(serialDevicePresent(c.name), c.present) << c.name;
  fs::remove(file);
}

// A small sysfs look-alike: what the kernel shows for USB adapters, UART slots
// with and without a chip, a Bluetooth link and a virtual console.
class SysfsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("lorvex-sysfs-" + std::to_string(getpid()));
    // Clears any tree left by an earlier run that had the same process id.
    fs::remove_all(root);
    const fs::path usb = root / "devices/pci0000:00/0000:00:14.0/usb1";
    // The USB attributes sit in the device directory, two levels above the one ttyUSB0 links to,
    // so the listing has to climb to find them.
    file(usb / "1-2/idVendor", "0403");
    file(usb / "1-2/idProduct", "6001");
    file(usb / "1-2/product", "FT232R USB UART");
    file(usb / "1-2/manufacturer", "FTDI");
    tty("ttyUSB0", usb / "1-2/1-2:1.0/ttyUSB0");
    // With no product or manufacturer, the description falls back to the ids, 2341:0043.
    file(usb / "1-3/idVendor", "2341");
    file(usb / "1-3/idProduct", "0043");
    tty("ttyACM0", usb / "1-3/1-3:1.0");
    // The radio's product name lies above rfcomm0 as well, yet the expected description is
    // "rfcomm0 (Bluetooth)", so the Bluetooth link must win over the USB text.
    file(usb / "1-4/product", "Bluetooth Radio");
    file(usb / "1-4/idVendor", "8087");
    tty("rfcomm0", usb / "1-4/1-4:1.0/bluetooth/hci0");
    tty("ttyS0", root / "devices/pnp0/00:01/00:01:0/00:01:0.0", "4");
    // Type 0 marks a slot without a chip, so ttyS1 is absent from the expected list.
    tty("ttyS1", root / "devices/platform/serial8250/serial8250:0/serial8250:0.1", "0");
    tty("ttyS2", root / "devices/platform/serial8250/serial8250:0/serial8250:0.2", "1");
    // Present for the ordering: plain text order would put ttyS10 before ttyS2.
    tty("ttyS10", root / "devices/platform/serial8250/serial8250:0/serial8250:0.10", "4");
    // Type 32 gets no chip name, only the general "serial port".
    tty("ttyAMA0", root / "devices/platform/fe201000.serial", "32");
    fs::create_directories(root / "class/tty/tty0");  // virtual: no device link
  }
  void TearDown() override { fs::remove_all(root); }

  // Ends the text with a newline, as sysfs does. The expected descriptions hold none, so the
  // listing has to strip it.
  static void file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
  }
  // The device directory holds the attributes, and class/tty/<name>/device links to it. An empty
  // type writes no type file, as for the USB and Bluetooth entries.
  void tty(const std::string& name, const fs::path& device, const std::string& type = "") {
    fs::create_directories(device);
    const fs::path dir = root / "class/tty" / name;
    fs::create_directories(dir);
    fs::create_directory_symlink(device, dir / "device");
    if (!type.empty()) file(dir / "type", type);
  }
  fs::path root;
};

TEST_F(SysfsListing, ListsRealPortsWithDescriptionsInNaturalOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/dev/rfcomm0", "rfcomm0 (Bluetooth)"},
      {"/dev/ttyACM0", "USB serial device 2341:0043"},
      {"/dev/ttyAMA0", "ttyAMA0 (serial port)"},
      {"/dev/ttyS0", "ttyS0 (16550A)"},
      {"/dev/ttyS2", "ttyS2 (8250)"},
      {"/dev/ttyS10", "ttyS10 (16550A)"},
      {"/dev/ttyUSB0", "FT232R USB UART (FTDI)"},
  };
  std::vector<std::pair<std::string, std::string>> listed;
  for (const PortInfo& p : posix::listSerialPortsUnder(root.string())) listed.emplace_back(p.device, p.description);
  // Comparing whole vectors checks the order and the absence of ttyS1 and tty0 as well as the
  // texts.
  EXPECT_EQ(listed, expected);
}

TEST(SerialPortListing, ListedPortsArePresent) {
  // Runs against the machine's real ports, so it passes without checking anything where there are
  // none.
  for (const PortInfo& p : listSerialPorts()) {
    EXPECT_TRUE(p.device.starts_with("/dev/")) << p.device;
    EXPECT_FALSE(p.description.empty()) << p.device;
    EXPECT_TRUE(serialDevicePresent(p.device)) << p.device;
  }
}

}  // namespace
}  // namespace lorvex
