#pragma once
// The local update server (update_server.py) for tests: certificates from a
// throw-away CA made with openssl, and the server as a child process on a loopback
// port, always killed when the object goes (and when the test process dies).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "RunCommand.h"

namespace lorvex::testing {

inline std::filesystem::path httpsFolder() { return std::filesystem::path(__FILE__).parent_path(); }

struct Certificates {
  std::filesystem::path ca, cert, key;
};

// A new CA in `dir` and a server certificate it signs for `hosts` (blank-separated;
// empty: localhost and 127.0.0.1).
inline Certificates makeCertificates(const std::filesystem::path& dir, const std::string& hosts = "") {
  const auto r = runCommand((httpsFolder() / "make_certs.sh").string() + " '" + dir.string() + "' " + hosts);
  if (r.exitCode != 0) throw std::runtime_error("make_certs.sh failed: " + r.output);
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class UpdateServer {
 public:
  // Serves the files of `pages` with `certs`; `hang` accepts and never answers;
  // `maxTls` ("1.1") is the newest TLS version spoken, empty for today's; `delaySeconds`
  // passes before each answer.
  UpdateServer(const std::filesystem::path& pages, const Certificates& certs, bool hang = false,
               const std::string& maxTls = "", double delaySeconds = 0) {
    std::vector<std::string> args = {
        "/usr/bin/python3", (httpsFolder() / "update_server.py").string(), "--pages", pages.string(), "--port", "0"};
    if (hang) {
      args.push_back("--hang");
    } else {
      args.insert(args.end(), {"--cert", certs.cert.string(), "--key", certs.key.string()});
    }
    if (!maxTls.empty()) args.insert(args.end(), {"--max-tls", maxTls});
    if (delaySeconds > 0) args.insert(args.end(), {"--delay", std::to_string(delaySeconds)});
    // The server's request log, next to its pages, for a failing test to look at.
    const std::string log = (pages / "server.log").string();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test process, even when that is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      dup2(out[1], STDOUT_FILENO);
      if (logFd >= 0) dup2(logFd, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    if (logFd >= 0) close(logFd);
    if (pid_ < 0) {
      close(out[0]);
      throw std::runtime_error("fork failed");
    }
    // The first line is the port; give a slow machine plenty of time for it.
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
      throw std::runtime_error("update_server.py gave no port: '" + line + "'");
    }
  }
  ~UpdateServer() { stop(); }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "https://127.0.0.1:" + std::to_string(port_); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lorvex::testing
