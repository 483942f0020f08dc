#pragma once
// Where lorvex-sim publishes the ports it serves, and how a live entry is told from a
// stale one. The simulator writes the folder and the link reads it, so the rule lives
// here once; header-only because the simulator links nothing else of the link layer.
// POSIX only.
//
// The folder is $LORVEX_SIM_DIR, else $XDG_RUNTIME_DIR/lorvex-sim, else
// /tmp/lorvex-sim-<uid>. It counts only as a real folder (not a symbolic link) owned by
// the user and closed to everyone else: /tmp is shared, and whoever planted a folder or
// link there must not make a console call hardware simulated. Each port is a symbolic
// link sim-<pid>-<tag>-<profile> -> /dev/pts/N owned by the user. It is live while
// process <pid> holds that terminal open; a killed simulator leaves links behind, and
// terminal numbers and pids are reused, so existing is not enough.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex::simfolder {

inline constexpr const char* kFolderVariable = "LORVEX_SIM_DIR";

// The folder for these settings; a null or empty setting counts as unset.
inline std::string folderFor(const char* override, const char* runtimeDir, unsigned long uid) {
  if (override && *override) return override;
  if (runtimeDir && *runtimeDir) return std::string(runtimeDir) + "/lorvex-sim";
  return "/tmp/lorvex-sim-" + std::to_string(uid);
}

inline std::string defaultFolder() {
  return folderFor(std::getenv(kFolderVariable), std::getenv("XDG_RUNTIME_DIR"), ::geteuid());
}

inline bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isProfileChar(char c) { return isAlnum(c) || c == '-' || c == '_'; }

// The link's name; `tag` keeps two ports of one process apart (the terminal's number),
// characters a name cannot carry become '_'.
inline std::string linkName(long pid, std::string_view tag, std::string_view profile) {
  std::string name = "sim-" + std::to_string(pid) + "-";
  const std::size_t tagAt = name.size();
  for (char c : tag)
    if (isAlnum(c)) name += c;
  if (name.size() == tagAt) name += '0';
  name += '-';
  if (profile.empty()) profile = "device";
  for (char c : profile) name += isProfileChar(c) ? c : '_';
  return name;
}

struct LinkName {
  long pid = 0;
  std::string profile;
};

// Anything not written by linkName is nullopt, so stray files are never taken for ports
// (and never removed as stale ones).
inline std::optional<LinkName> parseLinkName(std::string_view name) {
  if (!name.starts_with("sim-")) return std::nullopt;
  name.remove_prefix(4);
  std::size_t i = 0;
  long pid = 0;
  // Nine digits hold any pid (pid_max is at most 2^22); pid 0 would mean "my group" to kill().
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    if (i == 9) return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  if (i == 0 || pid <= 0 || i >= name.size() || name[i] != '-') return std::nullopt;
  name.remove_prefix(i + 1);
  std::size_t j = 0;
  while (j < name.size() && isAlnum(name[j])) ++j;
  if (j == 0 || j >= name.size() || name[j] != '-') return std::nullopt;
  const std::string_view profile = name.substr(j + 1);
  if (profile.empty()) return std::nullopt;
  for (char c : profile)
    if (!isProfileChar(c)) return std::nullopt;
  return LinkName{pid, std::string(profile)};
}

// An open folder; everything inside is reached through its descriptor so that the
// folder checked is the folder used.
class Folder {
 public:
  Folder() = default;
  explicit Folder(int fd) : fd_(fd) {}
  ~Folder() { reset(); }
  Folder(Folder&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Folder& operator=(Folder&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Opens the folder if it is a real folder of ours closed to others. With `create` (the
// simulator) it is made 0700 if missing, only its last level, and a looser mode of our
// own folder is tightened; readers take it as it is. `why` says what was wrong.
inline Folder openFolder(const std::string& path, bool create, std::string* why = nullptr) {
  auto refuse = [&](const std::string& reason) {
    if (why) *why = path + ": " + reason;
    return Folder();
  };
  if (path.empty()) return refuse("no folder");
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return refuse(std::strerror(errno));
  Folder folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const int err = errno;
    struct stat ls {};
    // O_DIRECTORY may answer ENOTDIR before O_NOFOLLOW answers ELOOP.
    if (err == ELOOP || (::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)))
      return refuse("is a symbolic link, not a folder");
    return refuse(std::strerror(err));
  }
  struct stat st {};
  if (::fstat(folder.fd(), &st) != 0) return refuse(std::strerror(errno));
  if (st.st_uid != ::geteuid()) return refuse("belongs to another user");
  if ((st.st_mode & 077) != 0 && !(create && ::fchmod(folder.fd(), 0700) == 0)) return refuse("is open to other users");
  return folder;
}

// True when process `pid` holds the terminal node (dev, ino) open.
inline bool holdsOpen(long pid, dev_t dev, ino_t ino) {
  // Also false for a process of another user (EPERM): ours write here.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(fds.c_str());
  // Without a procfs at all, a living process is the best evidence there is.
  if (!d) return errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (e->d_name[0] == '.' || ::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
    if (S_ISCHR(st.st_mode) && st.st_dev == dev && st.st_ino == ino) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

struct Entry {
  std::string name;     // in the folder
  std::string target;   // the terminal, e.g. /dev/pts/7
  std::string profile;  // the simulator's profile, e.g. "laser"
  dev_t dev = 0;        // the terminal's node
  ino_t ino = 0;
};

// The live ports published in the folder. With `clearStale` (the simulator) our links
// whose simulator is gone are removed; nothing else in the folder is touched.
inline std::vector<Entry> scan(const Folder& folder, bool clearStale) {
  std::vector<Entry> live;
  if (!folder) return live;
  // A descriptor of its own for fdopendir to take over (a duplicate would share the read position).
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return live;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return live;
  }
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const auto parsed = parseLinkName(e->d_name);
    if (!parsed) continue;
    struct stat ls {};
    if (::fstatat(folder.fd(), e->d_name, &ls, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(ls.st_mode) || ls.st_uid != me)
      continue;
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(folder.fd(), e->d_name, buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) continue;
    Entry entry{e->d_name, std::string(buf, static_cast<std::size_t>(n)), parsed->profile};
    struct stat ts {};
    const bool ok = entry.target.front() == '/' && ::stat(entry.target.c_str(), &ts) == 0 && S_ISCHR(ts.st_mode) &&
                    holdsOpen(parsed->pid, ts.st_dev, ts.st_ino);
    if (ok) {
      entry.dev = ts.st_dev;
      entry.ino = ts.st_ino;
      live.push_back(std::move(entry));
    } else if (clearStale) {
      ::unlinkat(folder.fd(), e->d_name, 0);
    }
  }
  ::closedir(d);
  return live;
}

}  // namespace lorvex::simfolder
