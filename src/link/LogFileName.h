#pragma once
// The names of the log files: PREFIX_SERIAL_STAMP.EXT in the log folder, the stamp the
// local time as "2026-5-4-14-3-27" (the connect's TimeStamp has this form too).

#include <ctime>
#include <filesystem>
#include <string>

namespace lorvex {

// `t` as the local time in the names' form.
std::string fileTimeStamp(std::time_t t);
// The path of a log file; the serial and the stamp made safe for a file name.
std::filesystem::path logFilePath(const std::filesystem::path& dir, const std::string& prefix,
                                  const std::string& serial, const std::string& stamp, const std::string& extension);
// `path`, or, while a file of that name exists, the first free one of "STEM_2.EXT", "STEM_3.EXT"...
std::filesystem::path unusedPath(const std::filesystem::path& path);
// A log's next file past its size cap: now's stamp in its name, never an existing file's.
std::filesystem::path nextLogPath(const std::filesystem::path& dir, const std::string& prefix,
                                  const std::string& serial, const std::string& extension);

}  // namespace lorvex
