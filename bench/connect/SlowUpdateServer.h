#pragma once
// The update server for the connect benchmark: the tests' pages and certificates,
// served by slow_update_server.py, which answers each request only after a delay.
// A child process on a loopback port, killed when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Pages.h"
#include "TempDir.h"
#include "UpdateServer.h"
#include "state/VersionCheck.h"

namespace lorvex::bench {

class SlowUpdateServer {
 public:
  explicit SlowUpdateServer(double delaySeconds) {
    using namespace lorvex::testing;
    certs_ = makeCertificates(certDir_.path());
    writeFile(pages_.path() / "GUI_VERSION_STATUS", consolePage(kConsoleVersion, kConsoleEntries));
    writeFile(pages_.path() / "FW_VERSION_STATUS", standardFirmwarePage());
    std::vector<std::string> args = {"/usr/bin/python3",
                                     LORVEX_BENCH_DIR "/connect/slow_update_server.py",
                                     "--delay",
                                     std::to_string(delaySeconds),
                                     "--cert",
                                     certs_.cert.string(),
                                     "--key",
                                     certs_.key.string(),
                                     "--pages",
                                     pages_.path().string(),
                                     "--port",
                                     "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      dup2(out[1], STDOUT_FILENO);
      if (devNull >= 0) dup2(devNull, STDERR_FILENO);  // its request log
      close(out[0]);
      close(out[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    if (devNull >= 0) close(devNull);
    if (pid_ < 0) {
      close(out[0]);
      throw std::runtime_error("fork failed");
    }
    // The first line is the port.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    try {
      port_ = std::stoi(line);
    } catch (...) {
      stop();
      throw std::runtime_error("slow_update_server.py gave no port: '" + line + "'");
    }
  }
  ~SlowUpdateServer() { stop(); }
  SlowUpdateServer(const SlowUpdateServer&) = delete;
  SlowUpdateServer& operator=(const SlowUpdateServer&) = delete;

  // What the console's environment needs to ask this server.
  std::map<std::string, std::string> environment() const {
    return {{"LORVEX_UPDATE_SERVER", "https://127.0.0.1:" + std::to_string(port_)},
            {"LORVEX_CA_BUNDLE", certs_.ca.string()}};
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  lorvex::testing::TempDir certDir_;
  lorvex::testing::TempDir pages_;
  lorvex::testing::Certificates certs_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lorvex::bench
