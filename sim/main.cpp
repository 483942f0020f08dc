// lorvex-sim: serves a simulated device on a pseudo-terminal.
// stdout carries exactly one line, "PORT <path>"; everything else goes to stderr.
// The options and run-time commands are the table in Options.cpp.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "OptionParser.h"
#include "PtyServer.h"
#include "RayImage.h"
#include "Setup.h"

namespace {

// --make-ray: the exit code.
int writeRay(const std::string& file, std::size_t bytes, unsigned seed) {
  const std::vector<std::uint8_t> image = sim::makeRayImage(bytes, seed);
  // Cleared first so that an error code left by an earlier call is not reported as the cause. If
  // the stream fails without setting one, the message falls back to "write failed".
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Closed by hand because buffered bytes may reach the disk only now. Left to the destructor, a
  // failure such as a full disk would go unnoticed and the exit code would be 0.
  if (out) out.close();
  if (!out) {
    std::cerr << "lorvex-sim: cannot write " << file << ": " << (errno ? std::strerror(errno) : "write failed") << '\n';
    return 1;
  }
  return 0;
}

// Signals arrive through a descriptor; blocked before the server thread starts so that
// thread never takes them. -1 when there is no such descriptor.
int signalDescriptor() {
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  // A closed terminal ends it cleanly too, so its published link goes with it.
  sigaddset(&sigs, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  return signalfd(-1, &sigs, SFD_CLOEXEC);
}

// Until a signal, or with stdin commands until "quit" or the end of stdin.
void serveUntilDone(int sigFd, bool stdinControl, const sim::Target& target) {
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
        running = sim::applyCommand(line, target, std::cerr);
      }
    }
  }
}

// Serves `setup` until done: the exit code.
int serve(const sim::Setup& setup) {
  sim::BuiltDevice built;
  try {
    built = sim::buildDevice(setup);
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << e.what() << '\n';
    return 2;
  }
  const int sigFd = signalDescriptor();
  if (sigFd < 0) {
    std::perror("lorvex-sim: signalfd");
    return 1;
  }
  sim::PtyServer server(std::move(built.device), setup.serverOptions());
  try {
    server.start();
  } catch (const std::exception& e) {
    std::cerr << "lorvex-sim: " << e.what() << '\n';
    return 1;
  }
  // stdout names the terminal itself, as scripts and tests expect; the published link
  // is for consoles to find and mark it.
  std::printf("PORT %s\n", server.portPath().c_str());
  std::fflush(stdout);
  if (!server.publishProblem().empty())
    std::cerr << "lorvex-sim: " << server.publishProblem()
              << " (the port works, but consoles will not mark it as simulated)\n";
  serveUntilDone(sigFd, setup.stdinControl, sim::Target{server, built.registers, built.text, built.chassis});
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const sim::Parsed parsed = sim::parseCommandLine(args);
  if (parsed.exitCode) {
    std::cerr << parsed.message;
    return *parsed.exitCode;
  }
  const sim::Setup& setup = parsed.setup;
  if (setup.makeRay)
    return writeRay(*setup.makeRay, static_cast<std::size_t>(setup.rayBytes.value_or(65536)),
                    static_cast<unsigned>(setup.raySeed.value_or(1)));
  if (const auto problem = sim::setupProblem(setup)) {
    std::cerr << "lorvex-sim: " << *problem << '\n';
    return 2;
  }
  return serve(setup);
}
