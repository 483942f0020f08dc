#include "SimProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace sim {

SimProcess::SimProcess(const std::string& executable, const std::vector<std::string>& args) {
  // The command line is built before fork: the child of a threaded test must not allocate.
  std::vector<std::string> words = args;
  words.push_back("--stdin-control");
  if (std::find(args.begin(), args.end(), "--publish-dir") == args.end()) words.push_back("--no-publish");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];
  // The first line names the port; a simulator that does not start in 10 s is broken.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  const auto nl = line.find('\n');
  if (line.rfind("PORT ", 0) != 0 || nl == std::string::npos) {
    stop();
    throw std::runtime_error("lorvex-sim did not report its port: '" + line + "'");
  }
  port_ = line.substr(5, nl - 5);
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::command(const std::string& line) {
  if (stdinFd_ < 0) return;
  const std::string text = line + "\n";
  if (write(stdinFd_, text.data(), text.size()) < 0) { /* the simulator has gone; nothing to tell */
  }
}

void SimProcess::stop() {
  if (stdinFd_ >= 0) {
    close(stdinFd_);  // EOF on its control input ends it
    stdinFd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace sim
