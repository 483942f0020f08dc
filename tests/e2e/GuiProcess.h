#pragma once
// lorvex-gui as a child process for end-to-end tests and benchmarks: it runs in its
// own working folder, takes test-hook commands on stdin and answers on stdout. Every
// line it writes is kept, so a failing test can show the whole conversation.
//
// The hook answers a command with lines "hook: ...", the last "hook: ok" or
// "hook: error <why>"; other lines are the console's own output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace lorvex::testing {

// The answer to one hook command: its lines without the "hook: " prefix, and
// whether it ended in "ok".
struct HookReply {
  bool ok = false;
  std::vector<std::string> lines;
  std::string error;  // the <why> of "hook: error <why>", or what went wrong on our side
};

// `state` as a map; a missing key reads as empty.
class HookState {
 public:
  HookState() = default;
  explicit HookState(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::string operator[](const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  bool has(const std::string& key) const { return values_.count(key) != 0; }
  // Whether `item` is one of the comma-separated entries of `key` (shown, tabs).
  bool listed(const std::string& key, const std::string& item) const {
    std::stringstream in((*this)[key]);
    std::string part;
    while (std::getline(in, part, ','))
      if (trim(part) == item) return true;
    return false;
  }
  long number(const std::string& key) const {
    try {
      return std::stol((*this)[key]);
    } catch (...) {
      return -1;
    }
  }
  std::string describe() const {
    std::string out;
    for (const auto& [k, v] : values_) out += "  " + k + "=" + v + "\n";
    return out;
  }

 private:
  static std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    const auto b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  }
  std::map<std::string, std::string> values_;
};

// One line of `texts`: a widget shown on the current page of a notebook. `text` keeps
// the hook's escapes (\n for a line break).
struct HookWidget {
  std::string tab, kind, where, attrs, text;
};

// Whether `texts` listed a widget of `kind` with `text` (on the page `tab`, when named).
inline bool shows(const std::vector<HookWidget>& widgets, const std::string& kind, const std::string& text,
                  const std::string& tab = {}) {
  for (const auto& w : widgets)
    if ((tab.empty() || w.tab == tab) && w.kind == kind && w.text == text) return true;
  return false;
}

// The listing, one widget a line, for a failure message.
inline std::string describe(const std::vector<HookWidget>& widgets) {
  std::string out;
  for (const auto& w : widgets)
    out += "  [" + w.tab + "] " + w.kind + " " + w.where + " " + w.attrs + " " + w.text + "\n";
  return out;
}

class GuiProcess {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Starts `executable args...` in `workDir`. `env` adds to or replaces variables of
  // this process's environment; unless it names them, QT_QPA_PLATFORM is offscreen and
  // the update server an address where nothing listens, so version checks fail at once.
  GuiProcess(const std::string& executable, const std::filesystem::path& workDir, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> vars = {{"QT_QPA_PLATFORM", "offscreen"},
                                               {"LORVEX_UPDATE_SERVER", "https://127.0.0.1:9"}};
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos && vars.count(entry.substr(0, eq))) continue;
      envText.push_back(entry);
    }
    for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText = {executable};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = workDir.string();

    // Close-on-exec, so a simulator started later does not hold our pipe ends open
    // (the console would never see EOF on its input).
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("pipe failed");
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, even when that is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      // Nothing else of ours leaks in, e.g. a simulator's control pipe.
      close_range(3, ~0U, 0);
      if (chdir(dir.c_str()) != 0) _exit(125);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(in[1]);
      ::close(out[0]);
      throw std::runtime_error("fork failed");
    }
    stdin_ = in[1];
    stdout_ = out[0];
    // A console that has ended must not kill us with SIGPIPE when we write to it.
    signal(SIGPIPE, SIG_IGN);
  }

  ~GuiProcess() {
    if (running()) {
      send("close");
      closeInput();
      // The close protocol waits about 4 s for its loops.
      waitExit(std::chrono::seconds(10));
    }
    kill();
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }
  GuiProcess(const GuiProcess&) = delete;
  GuiProcess& operator=(const GuiProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Everything the console has written so far, for failure messages.
  const std::string& transcript() const { return transcript_; }

  // The next whole output line, or nothing if none comes by `timeout` (or the
  // output has ended).
  std::optional<std::string> readLine(Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (stdout_ < 0 || !fill(deadline)) return std::nullopt;
    }
  }

  // Reads until a line for which `match` is true; that line, or nothing at the deadline.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) return std::nullopt;
      auto line = readLine(left);
      if (!line) return std::nullopt;
      if (match(*line)) return line;
    }
  }
  std::optional<std::string> waitForLineStarting(const std::string& prefix, Duration timeout) {
    return waitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
  }

  // The hook announces itself once the tabs are built.
  bool waitReady(Duration timeout = std::chrono::seconds(60)) {
    return waitForLine([](const std::string& l) { return l == "hook: ready"; }, timeout).has_value();
  }

  void send(const std::string& line) {
    if (stdin_ < 0) return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(stdin_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the console has gone; the reply wait tells
      done += static_cast<std::size_t>(n);
    }
  }

  // Sends one command and collects its answer. Console lines in between are skipped
  // (they stay in the transcript).
  HookReply command(const std::string& line, Duration timeout = std::chrono::seconds(30)) {
    send(line);
    HookReply reply;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      auto next = left > Duration::zero() ? readLine(left) : std::nullopt;
      if (!next) {
        reply.error = "no answer to '" + line + "'";
        return reply;
      }
      if (next->rfind("hook: ", 0) != 0) continue;
      const std::string body = next->substr(6);
      if (body == "ok") {
        reply.ok = true;
        return reply;
      }
      if (body == "error" || body.rfind("error ", 0) == 0) {
        reply.error = body.size() > 6 ? body.substr(6) : std::string();
        return reply;
      }
      reply.lines.push_back(body);
    }
  }

  HookState state() {
    const auto reply = command("state");
    std::map<std::string, std::string> values;
    if (!reply.ok) return HookState(values);
    for (const auto& l : reply.lines) {
      const auto eq = l.find('=');
      if (eq != std::string::npos) values[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return HookState(values);
  }

  // `texts` as widgets, in the hook's order; empty when the command failed.
  std::vector<HookWidget> texts() {
    const auto reply = command("texts");
    std::vector<HookWidget> widgets;
    if (!reply.ok) return widgets;
    std::string tab;
    for (const auto& l : reply.lines) {
      if (l.rfind("tab ", 0) == 0) {
        tab = l.substr(4);
        continue;
      }
      // KIND WHERE ATTRS TEXT: the text is the rest of the line and may hold blanks.
      HookWidget w{tab, {}, {}, {}, {}};
      std::size_t from = 0;
      for (std::string* field : {&w.kind, &w.where, &w.attrs}) {
        const auto blank = l.find(' ', from);
        *field = l.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        from = blank == std::string::npos ? l.size() : blank + 1;
      }
      w.text = l.substr(from);
      widgets.push_back(w);
    }
    return widgets;
  }

  // Asks for the state every quarter second until `done` holds; the last state seen
  // (check it again in the test, so a timeout shows what the window looked like).
  HookState waitForState(const std::function<bool(const HookState&)>& done, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    HookState s;
    for (;;) {
      s = state();
      if (done(s) || std::chrono::steady_clock::now() >= deadline || !running()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }

  // EOF on the console's input (which also closes it).
  void closeInput() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      stdin_ = -1;
    }
  }

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      finish(status);
      return false;
    }
    return r == 0;
  }

  // Waits for the process to end while still collecting its output; its exit code,
  // 128+signal if a signal ended it, or nothing if it is still running at the deadline.
  std::optional<int> waitExit(Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      // Keep the pipe drained so a chatty console cannot block on a full pipe.
      if (stdout_ >= 0) {
        fill(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    // What it wrote last, before the pipe closed.
    while (stdout_ >= 0 && fill(std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
    }
    return exitCode_;
  }

  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) finish(status);
      pid_ = -1;
    }
  }

 private:
  // Reads what is there (waiting until `deadline` for something); false at the
  // deadline or at end of output.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{stdout_, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char buf[4096];
      const ssize_t n = read(stdout_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(stdout_);
        stdout_ = -1;
        return false;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
      transcript_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }

  void finish(int status) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::optional<int> exitCode_;
  std::string pending_;
  std::string transcript_;
};

}  // namespace lorvex::testing
