/*
 * Loads a firmware file into memory after checking twice what it is. loadRay asks the file system
 * about the name and refuses odd types and sizes with a text for the operator; readBounded then
 * reads in chunks and, outside Windows, repeats the type check on the open descriptor. Both hold
 * the size against kRayBytesLimit, since the file can change in between. rayWord picks 16-bit
 * words from the image.
 */
#include "session/RayFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvex::session {

namespace {

namespace fs = std::filesystem;

std::string cannotRead(const std::string& name, const std::string& why) { return "Cannot read " + name + ": " + why; }

std::string tooLarge(const std::string& name) {
  return name + " is larger than 8 MiB (" + std::to_string(kRayBytesLimit) +
         " bytes), the most a firmware image may have";
}

// Why a file of this type is no firmware file; empty for a regular file.
std::string refusal(const std::string& name, fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return {};
    case fs::file_type::directory:
      return name + " is a folder, not a firmware file";
    case fs::file_type::character:
    case fs::file_type::block:
      return name + " is a device, not a firmware file";
    case fs::file_type::fifo:
      return name + " is a pipe (FIFO), not a firmware file";
    case fs::file_type::socket:
      return name + " is a socket, not a firmware file";
    default:
      return name + " is not a regular file, not a firmware file";
  }
}

#ifndef _WIN32
// Lets refusal word both checks, the one by name and the one by descriptor. Block devices come
// back as character because refusal gives the two the same text.
fs::file_type typeOf(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return fs::file_type::character;
  return fs::file_type::unknown;
}
#endif

// Reads at most kRayBytesLimit bytes; more is refused. The name was looked at before,
// but the file behind it may since have grown or been replaced.
std::optional<RayImage> readBounded(const fs::path& file, const std::string& name, std::string& why) {
  RayImage image;
  char chunk[64 * 1024];
#ifdef _WIN32
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = cannotRead(name, std::strerror(errno));
    return std::nullopt;
  }
  while (in) {
    in.read(chunk, sizeof chunk);
    // The last chunk is usually short and sets the fail state, yet its bytes count, so they are
    // appended before the loop tests the stream again.
    const auto n = static_cast<std::size_t>(in.gcount());
    if (image.size() + n > kRayBytesLimit) {
      why = tooLarge(name);
      return std::nullopt;
    }
    image.insert(image.end(), chunk, chunk + n);
  }
  if (in.bad()) {
    why = cannotRead(name, "read error");
    return std::nullopt;
  }
#else
  // Without O_NONBLOCK, a name that now stands for a FIFO would block the open until a writer came.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = cannotRead(name, std::strerror(errno));
    return std::nullopt;
  }
  // Closes the descriptor on every way out, also when growing the vector throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // fstat looks at the opened file itself, so the type tested belongs to the file that is read,
  // even if the name was replaced since the check in loadRay.
  if (::fstat(fd, &st) != 0) {
    why = cannotRead(name, std::strerror(errno));
    return std::nullopt;
  }
  why = refusal(name, typeOf(st.st_mode));
  if (!why.empty()) return std::nullopt;
  // Only saves reallocations; the size may be out of date, so the loop below still counts.
  image.reserve(
      static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), kRayBytesLimit)));
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = cannotRead(name, std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    if (image.size() + static_cast<std::size_t>(n) > kRayBytesLimit) {
      why = tooLarge(name);
      return std::nullopt;
    }
    image.insert(image.end(), chunk, chunk + n);
  }
#endif
  return image;
}

}  // namespace

std::optional<RayImage> loadRay(const fs::path& file, std::string* error) {
  const std::string name = file.string();
  auto fail = [&](const std::string& why) -> std::optional<RayImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // The missing file is recognised by type before ec is looked at, since ec may be set for it as
  // well; it gets the system's ENOENT text.
  if (status.type() == fs::file_type::not_found) return fail(cannotRead(name, std::strerror(ENOENT)));
  if (ec) return fail(cannotRead(name, ec.message()));
  if (const std::string why = refusal(name, status.type()); !why.empty()) return fail(why);
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return fail(cannotRead(name, ec.message()));
  if (size > kRayBytesLimit) return fail(tooLarge(name));

  std::string why;
  std::optional<RayImage> image = readBounded(file, name, why);
  if (!image) return fail(why);
  if (image->empty()) return fail(name + " is empty; there is nothing to download");
  // The limit is even, so padding never exceeds it: 8388607 bytes become 8388608.
  if (image->size() % 2 != 0) image->push_back(0);
  if (error) error->clear();
  return image;
}

std::uint16_t rayWord(const RayImage& image, std::size_t k) {
  // For the bytes 12 34 56 in hex, word 0 is 0x1234 and word 1 is 0x5600: a byte past the end
  // counts as zero.
  const std::size_t i = 2 * k;
  const unsigned hi = i < image.size() ? image[i] : 0;
  const unsigned lo = i + 1 < image.size() ? image[i + 1] : 0;
  return static_cast<std::uint16_t>(hi << 8 | lo);
}

}  // namespace lorvex::session
