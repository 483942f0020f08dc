// Register transactions per second through ITLA, against the simulator over a
// pseudo-terminal, side by side with two references: a bare C++ loop with the
// same byte pattern (no queue, ring, log or store) and a pyserial loop.
// Run: build/bench/lorvex_bench [seconds-per-loop]

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "link/CommunicationLog.h"
#include "link/Frame.h"
#include "link/ITLAComms.h"
#include "link/ITLAConstants.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"
#include "link/SerialPort.h"
#include "state/ParameterKeys.h"
#include "state/ParameterLinkContext.h"
#include "state/Parameters.h"

using namespace lorvex;
using Clock = std::chrono::steady_clock;

namespace {

// bareLoop sets its speed with the termios constant B115200, so a change here has to be made there
// too; the simulator's argument, the other loops and the wire limit follow this value.
constexpr int kBaud = 115200;

double elapsed(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The floor: raw termios, the same writes and reads as the register layer.
double bareLoop(const std::string& port, double seconds) {
  // O_NONBLOCK makes an empty read return at once, so readByte can do its waiting in poll with a
  // time limit; O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  // Bytes left over from an earlier loop on the same port would otherwise be counted into the
  // first reply and shift every later one.
  tcflush(fd, TCIFLUSH);
  // Built once, outside the timed loop, so the floor holds no framing cost.
  const auto frame = buildRequest(REG_Oop, 0, false);
  auto readByte = [fd](std::uint8_t& b) {
    for (;;) {
      const ssize_t n = read(fd, &b, 1);
      if (n == 1) return true;
      // No data yet shows up as 0 or as EAGAIN, and both go on to the poll; any other error ends
      // the loop.
      if (n < 0 && errno != EAGAIN) return false;
      pollfd p{fd, POLLIN, 0};
      // The limit is 250 ms for each byte, not for the whole reply.
      if (poll(&p, 1, 250) <= 0) return false;
    }
  };
  long count = 0;
  const auto start = Clock::now();
  while (elapsed(start) < seconds) {
    for (int i = 0; i < 3; ++i)
      if (write(fd, &frame[i], 1) != 1) return 0;
    int waiting = 0;
    // The count is not used; the call is here for its cost, between the third and fourth byte.
    ioctl(fd, FIONREAD, &waiting);
    if (write(fd, &frame[3], 1) != 1) return 0;
    std::uint8_t b;
    for (int i = 0; i < 4; ++i)
      if (!readByte(b)) return 0;
    ++count;
  }
  // Divides by the time really spent, since the last transaction may finish after the requested
  // seconds.
  const double rate = count / elapsed(start);
  close(fd);
  return rate;
}

// Ours: ITLA with its ticket queue, packet ring, parameter store and the COMS file written.
double itlaLoop(const std::string& port, double seconds, bool coms = true) {
  Parameters parameters;
  parameters.Add_Parameter(keys::Serial, "BENCH");
  parameters.Add_Parameter(keys::TimeStamp, "0");
  ParameterLinkContext context(parameters);
  const auto dir = std::filesystem::temp_directory_path() / "lorvex-bench";
  std::filesystem::create_directories(dir);
  CommunicationLog log(context, dir);
  // The only difference between the two ITLA rows that run() prints.
  if (coms) log.AllowLog();
  ITLAComms comms(log, context);
  OpenResult opened = openSerialPort(port, kBaud, 0.25);
  // A failed loop reports 0, which std::max in run() drops in favour of any round that worked.
  if (!opened.port) return 0;
  long count = 0;
  const auto start = Clock::now();
  while (elapsed(start) < seconds) {
    if (comms.ITLA(*opened.port, REG_Oop, 0, 0) == kNoAnswer) return 0;
    ++count;
  }
  const double rate = count / elapsed(start);
  opened.port->close();
  std::filesystem::remove_all(dir);
  return rate;
}

double pyserialLoop(const std::string& port, double seconds) {
  const std::string cmd = "/usr/bin/python3 " LORVEX_BENCH_DIR "/pyserial_loop.py " + port + " " +
                          std::to_string(kBaud) + " " + std::to_string(seconds);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  double rate = 0;
  // The script's output has to start with its rate; anything else counts as a failed round.
  if (std::fscanf(p, "%lf", &rate) != 1) rate = 0;
  pclose(p);
  return rate;
}

void run(bool paced, double seconds) {
  std::vector<std::string> args{"--baud", std::to_string(kBaud), "--steady"};
  if (paced) args.push_back("--pace");
  // One simulator serves all the rounds, with the loops taking turns on its port. At the default 2
  // s, three rounds of four loops take about 24 s.
  sim::SimProcess sim(LORVEX_SIM_EXE, args);
  double bare = 0, ours = 0, quiet = 0, py = 0;
  // Best of three rounds, interleaved, so a burst of other load hits all three alike.
  for (int round = 0; round < 3; ++round) {
    bare = std::max(bare, bareLoop(sim.port(), seconds));
    ours = std::max(ours, itlaLoop(sim.port(), seconds));
    quiet = std::max(quiet, itlaLoop(sim.port(), seconds, false));
    py = std::max(py, pyserialLoop(sim.port(), seconds));
  }
  std::printf("\n%s simulator, %d baud\n", paced ? "paced (wire time)" : "instant", kBaud);
  // 1e6 / rate turns a rate into microseconds per transaction: 1250/s is 800 us.
  std::printf("  bare C++ loop      %9.0f transactions/s  (%6.1f us each)\n", bare, 1e6 / bare);
  std::printf("  ITLA, COMS on      %9.0f transactions/s  (%6.1f us each)\n", ours, 1e6 / ours);
  std::printf("  ITLA, COMS off     %9.0f transactions/s  (%6.1f us each)\n", quiet, 1e6 / quiet);
  std::printf("  pyserial loop      %9.0f transactions/s  (%6.1f us each)\n", py, 1e6 / py);
  std::printf("  ITLA / bare        %9.3f   (target >= 0.9)\n", ours / bare);
  std::printf("  ITLA / pyserial    %9.3f   (target > 1)\n", ours / py);
  if (paced) {
    // 115200 / 10 / 8 = 1440 transactions/s, about 694 us each; only the paced simulator is held
    // to it.
    const double limit = kBaud / 10.0 / 8.0;
    std::printf("  ITLA / wire limit  %9.3f   (limit %.0f/s: 8 bytes of 10 bits a transaction)\n", ours / limit, limit);
  }
}

// Link opening: discovery walks the rates with two read time-outs per failed
// rate and a 50 ms wake-up per reopening; those waits are the floor.
double openSeconds(const std::vector<std::string>& simArgs, bool* opened) {
  sim::SimProcess sim(LORVEX_SIM_EXE, simArgs);
  Parameters parameters;
  ParameterLinkContext context(parameters);
  CommunicationLog log(context, std::filesystem::temp_directory_path());
  ITLAComms comms(log, context);
  SCPI scpi;
  ITLARouting router(comms, scpi, context);
  // Started after the simulator and the link objects exist, so only ITLAConnect is timed.
  const auto start = Clock::now();
  *opened = router.ITLAConnect(sim.port());
  // Taken before the disconnect, which would otherwise add to the opening time.
  const double took = elapsed(start);
  router.ITLADisconnect();
  return took;
}

void openTimes() {
  std::printf("\nlink opening (requested rate 9600)\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    double floor;  // failed probe pairs x 0.5 s + reopenings x 0.05 s
  } cases[] = {
      {"laser at 115200", {"--baud", "115200"}, 5 * 0.5 + 4 * 0.05},
      {"nothing answering", {"--silent"}, 6 * 0.5 + 5 * 0.05},
  };
  // The floors come to 2.70 s and 3.25 s, so a ratio of 1.10 allows about 2.97 s and 3.58 s.
  for (const auto& c : cases) {
    bool opened = false;
    const double t = openSeconds(c.args, &opened);
    std::printf("  %-18s %6.3f s  (%s; floor %.2f s, ratio %.3f, target <= 1.10)\n", c.what, t,
                opened ? "opened" : "not opened", c.floor, t / c.floor);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  std::printf("register transactions (read 0x42), %.1f s per loop, best of 3\n", seconds);
  run(false, seconds);
  run(true, seconds);
  openTimes();
  // The targets are only printed; a missed one does not change the exit status.
  return 0;
}
