// lorvex-sim: serves a simulated device on a pseudo-terminal.
// stdout carries exactly one line, "PORT <path>"; everything else goes to stderr.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "LaserModel.h"
#include "PtyServer.h"

namespace {

const char* kUsage =
    "usage: lorvex-sim [--profile laser] [--baud N] [--pace] [--cp-ms N] [--frame-gap-ms N]\n"
    "                  [--manufacturer TEXT] [--model TEXT] [--serial TEXT] [--release TEXT]\n"
    "                  [--steady] [--silent] [--vanish-after N] [--slow-ms N] [--badsum N]\n"
    "                  [--stray-at N] [--partial K] [--stdin-control]\n"
    "Prints \"PORT <path>\" and serves until SIGINT/SIGTERM.\n"
    "With --stdin-control, stdin lines are commands (EOF quits):\n"
    "  silent 0|1, vanish, vanish-after N, badsum N (-1 = all), slow MS, stray, partial K,\n"
    "  pace 0|1, baud N, cp MS, set REG VALUE, quit\n";

// Decimal or 0x-hex; nullopt when not a whole number.
std::optional<long> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

// Applies one command line; false on "quit". Unknown input is reported, not fatal.
bool command(const std::string& line, sim::PtyServer& server, sim::LaserModel& model) {
  std::istringstream in(line);
  std::string verb, a, b;
  in >> verb >> a >> b;
  if (verb.empty()) return true;
  if (verb == "quit") return false;
  const auto n = parseNumber(a);
  const auto m = parseNumber(b);
  try {
    if (verb == "vanish") server.vanish();
    else if (verb == "stray") server.injectStray();
    else if (!n) std::cerr << "lorvex-sim: bad command: " << line << '\n';
    else if (verb == "silent") server.setSilent(*n != 0);
    else if (verb == "vanish-after") server.vanishAfter(static_cast<int>(*n));
    else if (verb == "badsum") server.setBadChecksum(static_cast<int>(*n));
    else if (verb == "slow") server.setSlowMs(static_cast<int>(*n));
    else if (verb == "partial") server.setPartialReply(static_cast<int>(*n));
    else if (verb == "pace") server.setPace(*n != 0);
    else if (verb == "baud") server.setBaud(static_cast<int>(*n));
    else if (verb == "cp") model.setBusyTime(std::chrono::milliseconds(*n));
    else if (verb == "set" && m) model.setRegister(static_cast<int>(*n), static_cast<int>(*m));
    else std::cerr << "lorvex-sim: bad command: " << line << '\n';
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << line << ": " << e.what() << '\n';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::LaserConfig cfg;
  sim::ServerOptions opts;
  bool stdinControl = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto text = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "lorvex-sim: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&]() -> int {
      const std::string v = text();
      const auto n = parseNumber(v);
      if (!n) {
        std::cerr << "lorvex-sim: " << arg << ": not a number: " << v << '\n';
        std::exit(2);
      }
      return static_cast<int>(*n);
    };
    if (arg == "--profile") {
      const std::string p = text();
      if (p != "laser") {
        std::cerr << "lorvex-sim: unknown profile: " << p << " (known: laser)\n";
        return 2;
      }
    } else if (arg == "--baud") opts.baud = number();
    else if (arg == "--pace") opts.pace = true;
    else if (arg == "--cp-ms") cfg.busyTime = std::chrono::milliseconds(number());
    else if (arg == "--frame-gap-ms") cfg.frameGap = std::chrono::milliseconds(number());
    else if (arg == "--manufacturer") cfg.manufacturer = text();
    else if (arg == "--model") cfg.model = text();
    else if (arg == "--serial") cfg.serial = text();
    else if (arg == "--release") cfg.release = text();
    else if (arg == "--steady") cfg.powerWobble = cfg.tempWobble = 0;
    else if (arg == "--silent") opts.silent = true;
    else if (arg == "--vanish-after") opts.vanishAfter = number();
    else if (arg == "--slow-ms") opts.slowMs = number();
    else if (arg == "--badsum") opts.badChecksum = number();
    else if (arg == "--stray-at") opts.strayAt = number();
    else if (arg == "--partial") opts.partialBytes = number();
    else if (arg == "--stdin-control") stdinControl = true;
    else if (arg == "--help" || arg == "-h") {
      std::cerr << kUsage;
      return 0;
    } else {
      std::cerr << "lorvex-sim: unknown option: " << arg << '\n' << kUsage;
      return 2;
    }
  }
  if (!sim::isStandardBaud(opts.baud)) {
    std::cerr << "lorvex-sim: unsupported baud rate " << opts.baud << '\n';
    return 2;
  }

  // Signals arrive through a descriptor; blocked before the server thread
  // starts so that thread never takes them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  const int sigFd = signalfd(-1, &sigs, SFD_CLOEXEC);
  if (sigFd < 0) {
    std::perror("lorvex-sim: signalfd");
    return 1;
  }

  auto device = std::make_unique<sim::LaserModel>(cfg);
  sim::LaserModel& model = *device;
  sim::PtyServer server(std::move(device), opts);
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << e.what() << '\n';
    return 1;
  }
  std::printf("PORT %s\n", server.portPath().c_str());
  std::fflush(stdout);

  std::string pending;  // stdin bytes not yet ending in a newline
  bool running = true;
  while (running) {
    pollfd fds[2] = {{sigFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int count = stdinControl ? 2 : 1;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[512];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;  // the controlling test went away
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; running && (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        running = command(line, server, model);
      }
    }
  }
  server.stop();
  return 0;
}
