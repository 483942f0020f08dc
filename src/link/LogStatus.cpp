/*
 * Keeps the latest line for each log and words the messages about logs that stop, resume or move
 * to a new file. A report replaces or appends one line, then passes the joined text to the
 * listener; one mutex guards the lines, the listener and that call. The message builders are
 * static and touch no shared state. The function made by newFileTeller feeds rollover results to
 * the console and, around failures, into report.
 */
#include "link/LogStatus.h"

namespace lorvex {

void LogStatus::report(const std::string& what, const std::string& line) {
  // Held through the listener call below, so a listener must not call report, text or setListener
  // on this object: the mutex is not recursive.
  std::lock_guard lock(mutex_);
  bool found = false;
  for (auto& [name, text] : lines_) {
    if (name != what) continue;
    text = line;
    found = true;
  }
  if (!found) lines_.emplace_back(what, line);
  // Under the lock, so that reports reach the listener in their order.
  if (listener_) listener_(textLocked());
}

std::string LogStatus::text() const {
  std::lock_guard lock(mutex_);
  return textLocked();
}

// Expects mutex_ to be held by the caller, which lets report build the text without locking again.
std::string LogStatus::textLocked() const {
  std::string out;
  for (const auto& [name, line] : lines_) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

void LogStatus::setListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::string LogStatus::stoppedCreating(const std::string& what, const std::filesystem::path& path,
                                       const std::string& error) {
  return "Logging stopped: could not create the " + what + " " + path.string() + ": " + error +
         "; trying again at the next connection";
}

std::string LogStatus::stoppedWriting(const std::string& what, const std::filesystem::path& path,
                                      const std::string& error) {
  return "Logging stopped: could not write the " + what + " " + path.string() + ": " + error +
         "; its lines are lost until it can be written again";
}

std::string LogStatus::created(const std::string& what, const std::filesystem::path& path) {
  return "Logging resumed: the " + what + " " + path.string() + " was created";
}

std::string LogStatus::writtenAgain(const std::string& what, const std::filesystem::path& path, std::uint64_t lost) {
  return "Logging resumed: the " + what + " " + path.string() + " is written again; " + std::to_string(lost) +
         (lost == 1 ? " line was lost" : " lines were lost");
}

std::string LogStatus::continued(const std::string& what, const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  return "The " + what + " " + from.string() + " reached its size cap; the log goes on in " + to.string();
}

std::string LogStatus::notContinued(const std::string& what, const std::filesystem::path& from,
                                    const std::filesystem::path& to, const std::string& error) {
  return "Logging past the size cap: could not create the next " + what + " " + to.string() + ": " + error +
         "; the lines go on into " + from.string();
}

LogStatus::NewFileTeller LogStatus::newFileTeller(LogStatus* status, std::string what, Listener console) {
  // Called on the writer's thread only, one call at a time.
  auto failed = std::make_shared<bool>(false);
  // The flag is behind a shared_ptr so that copies of the returned function share it. `status` is
  // captured as a bare pointer and must outlive them all.
  return [status, what = std::move(what), console = std::move(console), failed](
             const std::filesystem::path& from, const std::filesystem::path& to, const std::string& error) {
    const std::string line = error.empty() ? continued(what, from, to) : notContinued(what, from, to, error);
    if (console) console(line);
    // Reports each failure and the first success after it: for ok, fail, fail, ok, ok the status
    // changes on calls two, three and four, while the console gets all five lines.
    if (status && (!error.empty() || *failed))
      status->report(what, error.empty() ? "Logging resumed: the " + what + " goes on in " + to.string() : line);
    *failed = !error.empty();
  };
}

}  // namespace lorvex
