/*
 * Builds log file paths from a prefix, a device serial and a local-time stamp, and picks a name
 * that is not taken. nextLogPath chains the other functions: it stamps the current time, joins the
 * cleaned parts with underscores, then searches for a free name. Nothing is created here, so a
 * name is known to be free only at the moment of the check.
 */
#include "link/LogFileName.h"

#include <system_error>

#include "link/SafeName.h"

namespace lorvex {

std::string fileTimeStamp(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  // Fields are not zero-padded, so names do not sort by time as text: "2026-10-1" comes before
  // "2026-5-4".
  return std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) + "-" + std::to_string(tm.tm_mday) +
         "-" + std::to_string(tm.tm_hour) + "-" + std::to_string(tm.tm_min) + "-" + std::to_string(tm.tm_sec);
}

std::filesystem::path logFilePath(const std::filesystem::path& dir, const std::string& prefix,
                                  const std::string& serial, const std::string& stamp, const std::string& extension) {
  return dir / (prefix + "_" + safeFileComponent(trimBlanks(serial)) + "_" + safeFileComponent(trimBlanks(stamp)) +
                extension);
}

std::filesystem::path unusedPath(const std::filesystem::path& path) {
  std::error_code ec;
  // exists() follows links, so a dangling symlink looks absent to it; is_symlink() makes that name
  // count as taken too.
  if (!std::filesystem::exists(path, ec) && !std::filesystem::is_symlink(path, ec)) return path;
  const std::string stem = path.stem().string();
  const std::string extension = path.extension().string();
  // Several files within one second of the stamp: a count, the stamp left as it is.
  for (int n = 2;; ++n) {
    auto candidate = path.parent_path() / (stem + "_" + std::to_string(n) + extension);
    if (!std::filesystem::exists(candidate, ec) && !std::filesystem::is_symlink(candidate, ec)) return candidate;
  }
}

std::filesystem::path nextLogPath(const std::filesystem::path& dir, const std::string& prefix,
                                  const std::string& serial, const std::string& extension) {
  return unusedPath(logFilePath(dir, prefix, serial, fileTimeStamp(std::time(nullptr)), extension));
}

}  // namespace lorvex
