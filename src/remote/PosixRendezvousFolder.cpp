// The rendezvous folder on POSIX: checked (and made) as the simulator's port folder is,
// and every file in it reached through the folder's descriptor, so that the folder
// checked is the folder used.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "link/SimPortFolder.h"
#include "remote/Rendezvous.h"
#include "remote/RendezvousFolder.h"

namespace lorvex::remote::rendezvous::folder {

namespace {

constexpr const char* kPrefix = "console-";
constexpr std::size_t kLargest = 4096;  // an entry is a few lines

std::string path() {
  // An empty variable counts as unset. The order is the override, then the user's runtime folder,
  // then a /tmp folder named by the effective user id, so that users do not share one.
  const char* override = std::getenv(kFolderVariable);
  if (override && *override) return override;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/lorvex-remote";
  return "/tmp/lorvex-remote-" + std::to_string(::geteuid());
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take only part of the text, so the loop goes on from done.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

long currentProcess() { return static_cast<long>(::getpid()); }

// Signal 0 delivers nothing and only tests the pid. Zero and negative values are refused first,
// because kill() reads them as groups of processes.
bool processAlive(long pid) {
  // EPERM: another user's process, which never writes into our folder.
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

std::string fileName(long pid) { return kPrefix + std::to_string(pid); }

// Writes a fresh file and renames it over the entry, so a reader opening that name finds the old
// text or the new, not a half-written one.
bool write(const std::string& name, const std::string& text, std::string* why) {
  const simfolder::Folder folder = simfolder::openFolder(path(), true, why);
  if (!folder) return false;
  // The dot makes readAll() pass over the unfinished file.
  const std::string fresh = name + ".fresh";
  // O_NOFOLLOW refuses a symbolic link in the file's place, O_TRUNC clears what an earlier attempt
  // left, and 0600 keeps a new file to its owner.
  const int fd = ::openat(folder.fd(), fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (why) *why = path() + "/" + fresh + ": " + std::strerror(errno);
    return false;
  }
  const bool written = writeAll(fd, text);
  ::close(fd);
  if (!written || ::renameat(folder.fd(), fresh.c_str(), folder.fd(), name.c_str()) != 0) {
    if (why) *why = path() + "/" + name + ": " + std::strerror(errno);
    ::unlinkat(folder.fd(), fresh.c_str(), 0);
    return false;
  }
  return true;
}

std::vector<std::string> readAll() {
  std::vector<std::string> texts;
  const simfolder::Folder folder = simfolder::openFolder(path(), false);
  if (!folder) return texts;
  // A descriptor of its own for fdopendir to take over.
  const int listing = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return texts;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return texts;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kPrefix, 0) != 0 || name.find('.') != std::string::npos) continue;
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer.
    const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    std::string text;
    // Checked on the open descriptor, so the file examined is the file read. The size limit
    // matches buf, so one read can take the whole entry.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        static_cast<std::size_t>(st.st_size) <= kLargest) {
      char buf[kLargest];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!text.empty()) texts.push_back(std::move(text));
  }
  ::closedir(d);
  return texts;
}

void remove(const std::string& name) {
  const simfolder::Folder folder = simfolder::openFolder(path(), false);
  if (folder) ::unlinkat(folder.fd(), name.c_str(), 0);
}

// Links resolve to one path, so two names of the same port compare equal; a port that cannot be
// resolved keeps the given text.
std::string canonicalPort(const std::string& port) {
  char resolved[PATH_MAX];
  return ::realpath(port.c_str(), resolved) ? std::string(resolved) : port;
}

}  // namespace lorvex::remote::rendezvous::folder
