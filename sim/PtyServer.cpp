#include "PtyServer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "link/SimPortFolder.h"

namespace sim {

namespace {

using namespace std::chrono_literals;

constexpr std::pair<int, speed_t> kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

speed_t speedOf(int baud) {
  for (auto [rate, code] : kRates)
    if (rate == baud) return code;
  throw std::invalid_argument("unsupported baud rate " + std::to_string(baud));
}

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

timespec toTimespec(TimePoint t) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool isStandardBaud(int baud) {
  return std::any_of(std::begin(kRates), std::end(kRates), [&](auto& r) { return r.first == baud; });
}

PtyServer::PtyServer(std::unique_ptr<Device> device, ServerOptions opts)
    : device_(std::move(device)),
      speed_(speedOf(opts.baud)),
      baud_(opts.baud),
      pace_(opts.pace),
      silent_(opts.silent),
      badChecksum_(opts.badChecksum),
      slowMs_(opts.slowMs),
      partialBytes_(opts.partialBytes),
      strayAt_(opts.strayAt > 0 ? static_cast<std::uint64_t>(opts.strayAt) : 0),
      vanishAt_(opts.vanishAfter > 0 ? static_cast<std::uint64_t>(opts.vanishAfter) : 0),
      silentAt_(opts.silentAfter > 0 ? static_cast<std::uint64_t>(opts.silentAfter) : 0),
      strayByte_(opts.strayByte) {
  publishAs_ = std::move(opts.publishAs);
  publishDir_ = std::move(opts.publishDir);
  if (!device_) throw std::invalid_argument("PtyServer needs a device");
}

PtyServer::~PtyServer() { stop(); }

void PtyServer::start() {
  if (thread_.joinable() || master_ >= 0) throw std::logic_error("PtyServer already started");
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) fail("openpty");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
  path_ = name;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking so a console that stops reading cannot stall the server.
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  termios t{};
  if (::tcgetattr(slave_, &t) != 0) fail("tcgetattr");
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, speed_);
  ::cfsetospeed(&t, speed_);
  if (::tcsetattr(slave_, TCSANOW, &t) != 0) fail("tcsetattr");

  device_->baudChanged(baud_);

  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) fail("eventfd");
  // Published only now that the slave is held open: a reader checks exactly that.
  if (!publishAs_.empty()) publish(publishAs_, publishDir_.empty() ? lorvex::simfolder::defaultFolder() : publishDir_);
  thread_ = std::thread([this] { serve(); });
}

void PtyServer::publish(const std::string& profile, const std::string& folder) {
  namespace sf = lorvex::simfolder;
  std::string why;
  sf::Folder dir = sf::openFolder(folder, true, &why);
  if (!dir) {
    publishProblem_ = "cannot publish the port in " + why;
    return;
  }
  sf::scan(dir, true);  // links of simulators that were killed
  const std::string name = sf::linkName(::getpid(), path_.substr(path_.rfind('/') + 1), profile);
  int rc = ::symlinkat(path_.c_str(), dir.fd(), name.c_str());
  if (rc != 0 && errno == EEXIST) {
    // Left by an earlier process of this pid with this terminal number: stale by definition.
    ::unlinkat(dir.fd(), name.c_str(), 0);
    rc = ::symlinkat(path_.c_str(), dir.fd(), name.c_str());
  }
  if (rc != 0) {
    publishProblem_ = "cannot publish the port in " + folder + ": " + std::strerror(errno);
    return;
  }
  folderFd_ = ::dup(dir.fd());
  if (folderFd_ >= 0) ::fcntl(folderFd_, F_SETFD, FD_CLOEXEC);
  linkName_ = name;
  link_ = folder + "/" + name;
  published_ = true;
}

void PtyServer::unpublish() {
  // Before the terminal closes, so no reader sees a link to a terminal that is gone.
  if (published_.exchange(false) && folderFd_ >= 0) ::unlinkat(folderFd_, linkName_.c_str(), 0);
}

void PtyServer::stop() {
  stop_ = true;
  if (thread_.joinable()) {
    wake();
    thread_.join();
  }
  unpublish();
  closeFd(master_);
  closeFd(slave_);
  closeFd(wakeFd_);
  closeFd(folderFd_);
}

void PtyServer::injectStray() { strayAt_ = requests_ + 1; }

void PtyServer::vanishAfter(int requests) { vanishAt_ = requests > 0 ? requests_ + requests : 0; }

void PtyServer::silentAfter(int requests) { silentAt_ = requests > 0 ? requests_ + requests : 0; }

void PtyServer::vanish() {
  vanishNow_ = true;
  wake();
}

void PtyServer::setBaud(int baud) {
  speed_ = speedOf(baud);
  baud_ = baud;
  device_->baudChanged(baud);
}

void PtyServer::wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PtyServer::closePort() {
  if (master_ < 0 && slave_ < 0) return;
  unpublish();
  // Closing the master removes /dev/pts/N; the console's open port gets a hangup.
  closeFd(master_);
  closeFd(slave_);
  vanished_ = true;
}

void PtyServer::letConsoleRead() {
  // A hangup discards unread input, so give the console the last reply first:
  // until it has read it (seen arriving and then gone, or not there after a
  // while), at most about one console read time-out.
  const TimePoint begin = Clock::now();
  bool seen = false;
  for (TimePoint now = begin; now - begin < 300ms; now = Clock::now()) {
    int queued = 0;
    if (::ioctl(slave_, TIOCINQ, &queued) != 0) return;
    if (queued > 0) seen = true;
    else if (seen || now - begin > 20ms) return;
    if (!waitUntil(now + 1ms)) return;
  }
}

bool PtyServer::rateMatches() const {
  // On Linux the master reports the slave's settings, i.e. the console's rate.
  termios t;
  if (::tcgetattr(master_, &t) != 0) return true;
  return ::cfgetospeed(&t) == speed_.load(std::memory_order_relaxed);
}

bool PtyServer::waitUntil(TimePoint deadline) {
  for (;;) {
    const TimePoint now = Clock::now();
    if (now >= deadline) return true;
    const auto left = deadline - now;
    if (left > 2ms) {
      // Long waits watch the wake descriptor so stop() and vanish() are not held up.
      pollfd p{wakeFd_, POLLIN, 0};
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left - 1ms).count();
      if (::poll(&p, 1, static_cast<int>(ms)) > 0 && (stop_ || vanishNow_)) return false;
    } else if (left > 40us) {
      // Absolute deadlines keep errors from adding up; the last stretch is spun
      // because sleeps overshoot by tens of microseconds.
      const timespec ts = toTimespec(deadline - 30us);
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } else {
      while (Clock::now() < deadline) {
      }
      return true;
    }
  }
}

bool PtyServer::deliver(Answer& a, TimePoint ready) {
  Bytes& r = a.reply;
  const bool pace = pace_.load(std::memory_order_relaxed);
  const auto byteTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud_));
  TimePoint start = ready;
  if (pace) {
    rxFree_ = std::max(ready, rxFree_) + byteTime * static_cast<long>(a.requestBytes);
    start = std::max(rxFree_, txFree_);
  }
  if (r.empty() || silent_.load(std::memory_order_relaxed)) return true;

  int bad = badChecksum_.load(std::memory_order_relaxed);
  if (bad < 0 || (bad > 0 && badChecksum_.compare_exchange_strong(bad, bad - 1))) device_->corrupt(r);
  const int partial = partialBytes_.load(std::memory_order_relaxed);
  if (partial > 0 && static_cast<std::size_t>(partial) < r.size()) r.resize(static_cast<std::size_t>(partial));

  start += std::chrono::milliseconds(slowMs_.load(std::memory_order_relaxed));
  if (!pace) {
    if (start > ready && !waitUntil(start)) return false;
    [[maybe_unused]] ssize_t n = ::write(master_, r.data(), r.size());
    return true;
  }
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!waitUntil(start + byteTime * static_cast<long>(i + 1))) return false;
    [[maybe_unused]] ssize_t n = ::write(master_, &r[i], 1);
  }
  txFree_ = start + byteTime * static_cast<long>(r.size());
  return true;
}

void PtyServer::serve() {
  // Fine-grained sleeps for pacing; the default 50 us slack would swamp a byte-time.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  std::vector<std::uint8_t> buf(4096);
  std::vector<Answer> answers;
  while (!stop_) {
    if (vanishNow_) {
      closePort();
      return;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
      continue;  // re-check stop and vanish first
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Not expected while the slave is held open; avoid spinning on a dead port.
      pollfd p{wakeFd_, POLLIN, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    const TimePoint now = Clock::now();
    if (!rateMatches()) {
      otherRateBytes_ += static_cast<std::uint64_t>(n);
      device_->resetInput();
      continue;
    }
    answers.clear();
    const std::uint64_t strayAt = strayAt_.load(std::memory_order_relaxed);
    if (strayAt != 0 && requests_ + 1 >= strayAt) {
      strayAt_ = 0;
      device_->onBytes(std::span(&strayByte_, 1), now, answers);
    }
    device_->onBytes(std::span(buf.data(), static_cast<std::size_t>(n)), now, answers);
    for (Answer& a : answers) {
      const std::uint64_t count = ++requests_;
      const std::uint64_t silentAt = silentAt_.load(std::memory_order_relaxed);
      if (silentAt != 0 && count > silentAt) {
        silent_ = true;
        silentAt_ = 0;
      }
      if (!deliver(a, now)) break;
      // The device switched even if its reply was lost to a fault.
      if (a.newBaud > 0 && isStandardBaud(a.newBaud)) setBaud(a.newBaud);
      const std::uint64_t vanishAt = vanishAt_.load(std::memory_order_relaxed);
      if (vanishAt != 0 && count >= vanishAt) {
        letConsoleRead();
        closePort();
        return;
      }
    }
  }
}

}  // namespace sim
