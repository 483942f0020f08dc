#pragma once
// Firmware images as the simulated lasers take them: a .ray file is sent as 16-bit
// words, two bytes each, the first one high; an odd length gets one zero byte. A
// simulated laser finds an image valid when it has at least one word and its words
// add up to 0 (mod 65536).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// `bytes` pseudo-random bytes (the same for the same seed) whose words add up to 0,
// so a simulated laser takes them; 0 bytes give an empty, invalid image.
std::vector<std::uint8_t> makeRayImage(std::size_t bytes, unsigned seed);

// The words the console sends for `bytes`.
std::vector<std::uint16_t> rayWords(std::span<const std::uint8_t> bytes);

bool rayWordsValid(std::span<const std::uint16_t> words);
bool rayImageValid(std::span<const std::uint8_t> bytes);

}  // namespace sim
