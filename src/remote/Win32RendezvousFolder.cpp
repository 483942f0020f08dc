// The rendezvous folder on Windows: %LOCALAPPDATA%\lorvex-remote, in the user's own
// profile, which Windows keeps closed to other users.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "link/NumberText.h"
#include "remote/Rendezvous.h"
#include "remote/RendezvousFolder.h"

namespace lorvex::remote::rendezvous::folder {

namespace {

// The prefix that fileName() puts before the process id and by which readAll() picks its files out
// of the folder.
constexpr const char* kPrefix = "console-";
constexpr std::uintmax_t kLargest = 4096;

// A non-empty kFolderVariable wins, then LOCALAPPDATA, then the working directory. The environment
// is read again on each call.
std::filesystem::path path() {
  const char* override = std::getenv(kFolderVariable);
  if (override && *override) return override;
  const char* local = std::getenv("LOCALAPPDATA");
  return std::filesystem::path(local && *local ? local : ".") / "lorvex-remote";
}

}  // namespace

long currentProcess() { return static_cast<long>(GetCurrentProcessId()); }

bool processAlive(long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  DWORD code = 0;
  const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

std::string fileName(long pid) { return kPrefix + std::to_string(pid); }

bool write(const std::string& name, const std::string& text, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(path(), ec);
  // The text goes to a side name and is renamed once complete, so that readers do not meet half a
  // text under the final name. The dot in ".fresh" makes readAll() pass over the side file.
  const auto fresh = path() / (name + ".fresh");
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      if (why) *why = fresh.string() + ": cannot be written";
      return false;
    }
  }
  // The block above has closed the stream first, since Windows does not rename a file held open
  // this way. An existing file of that name is replaced.
  std::filesystem::rename(fresh, path() / name, ec);
  if (ec) {
    if (why) *why = (path() / name).string() + ": " + ec.message();
    std::filesystem::remove(fresh, ec);
    return false;
  }
  return true;
}

std::vector<std::string> readAll() {
  std::vector<std::string> texts;
  std::error_code ec;
  // A folder that does not exist gives an empty list, not an error.
  for (const auto& e : std::filesystem::directory_iterator(path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0 || name.find('.') != std::string::npos) continue;
    // A failed size query gives the largest uintmax_t, so such a file is skipped like one above
    // 4096 bytes.
    if (!e.is_regular_file(ec) || e.file_size(ec) > kLargest) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!text.str().empty()) texts.push_back(text.str());
  }
  return texts;
}

void remove(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(path() / name, ec);
}

// Windows ignores case in port names, so "com3" and "COM3" have to give the same text.
std::string canonicalPort(const std::string& port) { return numtext::upper(port); }

}  // namespace lorvex::remote::rendezvous::folder
