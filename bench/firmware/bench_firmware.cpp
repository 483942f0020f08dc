// A firmware download's word loop against the simulator pacing the wire at 115200
// baud: the console's FirmwareDownload (router, ticket queue, packet ring, parameter
// store, as lorvexctl wires them) side by side with its floor and a bare termios loop
// that writes the same EAR frames with the same CP handling. The floor is the wire time
// of the words, plus the time the simulator states a CP word holds the laser, plus the
// wire time of the NOP reads the console needs to see such a word taken.
// Run: build/bench/lorvex_bench_firmware [image-bytes (default 262144)]
//                                        [ear-cp-every (default: the simulator's, 97)]
//                                        [ear-cp-ms (default: the simulator's, 15)]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LaserModel.h"
#include "RayImage.h"
#include "SimProcess.h"
#include "link/ITLAConstants.h"
#include "session/CoreContext.h"
#include "session/FirmwareUpgrade.h"
#include "state/WorkerGroup.h"
#include "support/RawLink.h"

using namespace lorvex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBaud = 115200;
// The console's wait between NOP reads while a word is answered CP.
const std::chrono::milliseconds kCpPoll = session::FirmwareDownload::Timing{}.cpPoll;
// 8 bytes (request and reply) of 10 bits each: one exchange on the paced wire.
constexpr double kExchangeSeconds = 8 * 10.0 / kBaud;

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

// ---------------------------------------------------------------- the bare loop

// The same words into EAR with nothing around them; the laser is prepared and left as
// the console does it (fastest rate, abort, init write; abort and the old rate after).
Figures bareLoop(const std::string& port, const std::vector<std::uint8_t>& image) {
  Figures f;
  bench::RawLink link;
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

// What no word loop can beat: every word's exchange on the wire; for each word the
// laser answers CP, the time it stays busy (as the simulator is told) and the NOP reads
// the console sends at its pace until one finds the word taken.
struct Floor {
  double wire = 0, busy = 0, nops = 0;
  long cpWords = 0;
  long nopReads = 0;  // per CP word
  double seconds() const { return wire + busy + nops; }
};

Floor downloadFloor(std::size_t words, int cpEvery, std::chrono::milliseconds busy) {
  Floor f;
  f.wire = static_cast<double>(words) * kExchangeSeconds;
  // The laser counts the words it has taken: the cpEvery-th, 2 x cpEvery-th, ... answer CP.
  f.cpWords = cpEvery > 0 ? static_cast<long>(words / static_cast<std::size_t>(cpEvery)) : 0;
  // A NOP read goes after each wait of kCpPoll; the first after the busy time ends finds
  // the word taken.
  f.nopReads = busy.count() > 0 ? (busy.count() + kCpPoll.count() - 1) / kCpPoll.count() : 1;
  f.busy = static_cast<double>(f.cpWords) * std::chrono::duration<double>(busy).count();
  f.nops = static_cast<double>(f.cpWords * f.nopReads) * kExchangeSeconds;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const sim::LaserConfig simDefaults;
  const long bytes = argc > 1 ? std::atol(argv[1]) : 256 * 1024;
  const int cpEvery = argc > 2 ? std::atoi(argv[2]) : simDefaults.earCpEvery;
  const long cpMs = argc > 3 ? std::atol(argv[3]) : static_cast<long>(simDefaults.earCpTime.count());
  if (bytes < 2 || cpEvery < 0 || cpMs < 0) {
    std::fprintf(stderr, "usage: lorvex_bench_firmware [image-bytes >= 2] [ear-cp-every >= 0] [ear-cp-ms >= 0]\n");
    return 2;
  }
  const std::chrono::milliseconds busy(cpMs);
  const std::vector<std::uint8_t> image = sim::makeRayImage(static_cast<std::size_t>(bytes), 1);
  const std::size_t words = (image.size() + 1) / 2;
  // The busy figures go to the simulator explicitly, so that the floor counts what it does.
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--pace", "--steady", "--ear-cp-every", std::to_string(cpEvery), "--ear-cp-ms",
                                       std::to_string(cpMs)});

  std::printf("firmware download of %ld bytes (%zu words), simulator paced, %d baud, every %d. word CP for %ld ms\n",
              bytes, words, kBaud, cpEvery, cpMs);
  std::fflush(stdout);
  // The bare loop before and after: the machine's other load drifts over minutes, and
  // the download is compared with the mean of the two.
  const Figures bareBefore = bareLoop(sim.port(), image);
  const Figures ours = console(sim.port(), image);
  const Figures bareAfter = bareLoop(sim.port(), image);
  if (!ours.ok || !bareBefore.ok || !bareAfter.ok) return 1;
  const double bare = (bareBefore.wordSeconds + bareAfter.wordSeconds) / 2;

  const Floor floor = downloadFloor(words, cpEvery, busy);
  auto rate = [&](double s) { return static_cast<double>(words) / s; };
  std::printf("  floor               %8.1f s  %6.0f words/s\n", floor.seconds(), rate(floor.seconds()));
  std::printf("    wire              %8.1f s  (%zu words x 8 bytes x 10 bits / %d)\n", floor.wire, words, kBaud);
  std::printf("    busy              %8.1f s  (%ld CP words x %ld ms, the simulator's --ear-cp-ms)\n", floor.busy,
              floor.cpWords, cpMs);
  std::printf(
      "    NOP reads         %8.1f s  (%ld CP words x %ld NOP reads x 8 bytes x 10 bits / %d; %ld reads:\n"
      "                                 %ld ms busy at the console's NOP pace of %ld ms, rounded up)\n",
      floor.nops, floor.cpWords, floor.nopReads, kBaud, floor.nopReads, cpMs, static_cast<long>(kCpPoll.count()));
  std::printf(
      "  bare termios loop   %8.1f s  %6.0f words/s  (mean of %.1f s before and %.1f s after;\n"
      "                                            %ld words answered CP)\n",
      bare, rate(bare), bareBefore.wordSeconds, bareAfter.wordSeconds, bareBefore.cpWords);
  std::printf(
      "  FirmwareDownload    %8.1f s  %6.0f words/s  (whole download %.1f s: rate switch, DLConfig,\n"
      "                                            init check, run)\n",
      ours.wordSeconds, rate(ours.wordSeconds), ours.totalSeconds);
  std::printf("  download / floor    %8.3f    (floor %.1f s)\n", ours.wordSeconds / floor.seconds(), floor.seconds());
  std::printf("  bare / floor        %8.3f    (floor %.1f s)\n", bare / floor.seconds(), floor.seconds());
  std::printf("  download / bare     %8.3f    (floor: the bare loop, %.1f s; target <= 1.10)\n",
              ours.wordSeconds / bare, bare);
  if (bareBefore.cpWords != floor.cpWords)
    std::printf("  note: the bare loop met %ld CP words where the floor counts %ld\n", bareBefore.cpWords,
                floor.cpWords);
  return 0;
}
