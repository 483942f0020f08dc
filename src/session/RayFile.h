#pragma once
// A .ray firmware file as the download sends it: its bytes, padded to 16-bit words.
//
// The file is looked at before it is read: only a regular file of at most
// kRayBytesLimit bytes is read at all. A device such as /dev/zero never ends, a FIFO
// blocks its opener until a writer comes, and a huge file would be read into memory
// whole only to download for hours.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::session {

// The largest image taken: 8 MiB, 4 Mi words. Laser images are a few hundred KiB;
// at 115200 baud a word costs one 8-byte exchange (about 1400 words a second), so
// even this bound takes some 50 minutes to download.
inline constexpr std::uintmax_t kRayBytesLimit = std::uintmax_t{8} << 20;

// A loaded image: the file's bytes, padded with one zero byte to an even length.
using RayImage = std::vector<std::uint8_t>;

// Reads `file` whole; an odd length gets one zero byte appended. No value when the
// file is not a regular file, is empty, larger than kRayBytesLimit or cannot be read
// (`error`, when given, then says why, for the operator).
std::optional<RayImage> loadRay(const std::filesystem::path& file, std::string* error = nullptr);

// Word k of `image`: byte 2k high, byte 2k+1 low.
std::uint16_t rayWord(const RayImage& image, std::size_t k);

}  // namespace lorvex::session
