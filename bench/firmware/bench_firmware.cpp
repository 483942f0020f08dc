// A firmware download's word loop against the simulator pacing the wire at 115200
// baud: the console's FirmwareDownload (router, ticket queue, packet ring, parameter
// store, as lorvexctl wires them) side by side with the wire's limit and a bare termios
// loop that writes the same EAR frames with the same CP handling.
// Run: build/bench/lorvex_bench_firmware [image-bytes (default 262144)] [ear-cp-every (default 97)]

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RayImage.h"
#include "SimProcess.h"
#include "link/Frame.h"
#include "link/ITLAConstants.h"
#include "session/CoreContext.h"
#include "session/FirmwareUpgrade.h"
#include "state/WorkerGroup.h"

using namespace lorvex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 115200;
// The console's wait between NOP reads while a word is answered CP.
constexpr auto kCpPoll = std::chrono::milliseconds(10);

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Figures {
  bool ok = false;
  double wordSeconds = 0;  // first word out to last word taken
  double totalSeconds = 0;
  long cpWords = 0;
};

// ---------------------------------------------------------------- the console's download

// Keeps the download's last notice, for a download that did not end well.
struct QuietView {
  std::string reported;
};

Figures console(const std::string& port, const std::vector<std::uint8_t>& image) {
  Figures f;
  const auto dir = std::filesystem::temp_directory_path() / "lorvex-bench-firmware";
  std::filesystem::create_directories(dir);
  {
    session::CoreContext ctx(dir);
    if (!ctx.router.ITLAConnect(port)) {
      std::fprintf(stderr, "no laser answered on %s\n", port.c_str());
      return f;
    }
    WorkerGroup workers(ctx.threads);
    QuietView view;
    session::FirmwareDownload download(
        ctx.router, ctx.router, ctx.pollingPause, workers,
        [&view](const session::UpgradeReport& r) {
          if (r.notice) view.reported = *r.notice;
        },
        session::FirmwareDownload::Timing{});
    const auto start = Clock::now();
    const auto outcome = download.StartUpgrade(std::make_shared<session::RayImage>(image));
    f.totalSeconds = since(start);
    f.wordSeconds = download.progress().wordSeconds;
    f.ok = outcome == session::UpgradeOutcome::Done;
    if (!f.ok) std::fprintf(stderr, "the download did not end well: %s\n", view.reported.c_str());
    ctx.router.ITLADisconnect();
  }
  std::filesystem::remove_all(dir);
  return f;
}

// ---------------------------------------------------------------- the floor

// Raw termios, the register layer's byte pattern: three bytes, a look at the input,
// the fourth byte, four single-byte reads.
class RawLink {
 public:
  ~RawLink() {
    if (fd_ >= 0) close(fd_);
  }
  bool open(const std::string& port, int baud) {
    fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &t);
    setBaud(baud);
    tcflush(fd_, TCIFLUSH);
    return true;
  }
  void setBaud(int baud) {
    termios t{};
    tcgetattr(fd_, &t);
    const speed_t s = baud == kBaud ? B115200 : B9600;
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    tcsetattr(fd_, TCSANOW, &t);
  }
  // The reply's status bits, or -1 when no whole reply came; `value` its data.
  int exchange(int reg, int data, bool write, int* value = nullptr) {
    const auto frame = buildRequest(reg, data, write);
    for (int i = 0; i < 3; ++i)
      if (::write(fd_, &frame[i], 1) != 1) return -1;
    int waiting = 0;
    ioctl(fd_, FIONREAD, &waiting);
    if (::write(fd_, &frame[3], 1) != 1) return -1;
    std::uint8_t reply[4];
    for (std::uint8_t& b : reply)
      if (!readByte(b)) return -1;
    if (value) *value = reply[2] << 8 | reply[3];
    return reply[0] & 3;
  }

 private:
  bool readByte(std::uint8_t& b) {
    for (;;) {
      const ssize_t n = read(fd_, &b, 1);
      if (n == 1) return true;
      if (n < 0 && errno != EAGAIN) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 250) <= 0) return false;
    }
  }
  int fd_ = -1;
};

// The same words into EAR with nothing around them; the laser is prepared and left as
// the console does it (fastest rate, abort, init write; abort and the old rate after).
Figures bareLoop(const std::string& port, const std::vector<std::uint8_t>& image) {
  Figures f;
  RawLink link;
  if (!link.open(port, 9600)) return f;
  int iocap = 0;
  if (link.exchange(REG_Iocap, 0, false, &iocap) != ITLA_NOERROR) {
    std::fprintf(stderr, "bare loop: no laser at 9600 baud\n");
    return f;
  }
  link.exchange(REG_Iocap, (iocap & 0x0F) << 4, true);
  link.setBaud(kBaud);
  if (link.exchange(REG_Dlconfig, session::kDlAbort, true) != ITLA_NOERROR ||
      link.exchange(REG_Dlconfig, session::kDlInitWrite, true) != ITLA_NOERROR) {
    std::fprintf(stderr, "bare loop: the laser refused to prepare the download\n");
    return f;
  }
  const std::size_t words = (image.size() + 1) / 2;
  const auto start = Clock::now();
  for (std::size_t k = 0; k < words; ++k) {
    const int lo = 2 * k + 1 < image.size() ? image[2 * k + 1] : 0;
    int status = link.exchange(REG_Ear, image[2 * k] << 8 | lo, true);
    if (status == ITLA_CPERROR) ++f.cpWords;
    while (status == ITLA_CPERROR) {
      std::this_thread::sleep_for(kCpPoll);
      status = link.exchange(REG_Nop, 0, false);
    }
    if (status < 0) {
      std::fprintf(stderr, "bare loop: no answer at word %zu\n", k);
      return f;
    }
  }
  f.wordSeconds = since(start);
  f.totalSeconds = f.wordSeconds;
  f.ok = true;
  link.exchange(REG_Dlconfig, session::kDlAbort, true);
  link.exchange(REG_Iocap, iocap & 0xF0, true);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const long bytes = argc > 1 ? std::atol(argv[1]) : 256 * 1024;
  const int cpEvery = argc > 2 ? std::atoi(argv[2]) : 97;
  if (bytes < 2 || cpEvery < 0) {
    std::fprintf(stderr, "usage: lorvex_bench_firmware [image-bytes >= 2] [ear-cp-every >= 0]\n");
    return 2;
  }
  const std::vector<std::uint8_t> image = sim::makeRayImage(static_cast<std::size_t>(bytes), 1);
  const std::size_t words = (image.size() + 1) / 2;
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--pace", "--steady", "--ear-cp-every", std::to_string(cpEvery)});

  std::printf("firmware download of %ld bytes (%zu words), simulator paced, %d baud, every %d. word CP\n", bytes, words,
              kBaud, cpEvery);
  std::fflush(stdout);
  // The bare loop before and after: the machine's other load drifts over minutes, and
  // the download is compared with the mean of the two.
  const Figures bareBefore = bareLoop(sim.port(), image);
  const Figures ours = console(sim.port(), image);
  const Figures bareAfter = bareLoop(sim.port(), image);
  if (!ours.ok || !bareBefore.ok || !bareAfter.ok) return 1;
  const double bare = (bareBefore.wordSeconds + bareAfter.wordSeconds) / 2;

  // 8 bytes (request and reply) of 10 bits each per word.
  const double limit = static_cast<double>(words) * 8 * 10 / kBaud;
  auto rate = [&](double s) { return static_cast<double>(words) / s; };
  std::printf("  wire limit          %8.1f s  %6.0f words/s  (%zu words x 8 bytes x 10 bits / %d)\n", limit,
              rate(limit), words, kBaud);
  std::printf(
      "  bare termios loop   %8.1f s  %6.0f words/s  (mean of %.1f s before and %.1f s after;\n"
      "                                            %ld words answered CP)\n",
      bare, rate(bare), bareBefore.wordSeconds, bareAfter.wordSeconds, bareBefore.cpWords);
  std::printf(
      "  FirmwareDownload    %8.1f s  %6.0f words/s  (whole download %.1f s: rate switch, DLConfig,\n"
      "                                            init check, run)\n",
      ours.wordSeconds, rate(ours.wordSeconds), ours.totalSeconds);
  std::printf("  download / bare     %8.3f    (target <= 1.10)\n", ours.wordSeconds / bare);
  std::printf("  download / limit    %8.3f\n", ours.wordSeconds / limit);
  std::printf("  bare / limit        %8.3f\n", bare / limit);
  return 0;
}
