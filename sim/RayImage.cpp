#include "RayImage.h"

#include <random>

namespace sim {

namespace {

std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t k) {
  const std::uint8_t hi = bytes[2 * k];
  const std::uint8_t lo = 2 * k + 1 < bytes.size() ? bytes[2 * k + 1] : 0;
  return static_cast<std::uint16_t>(hi << 8 | lo);
}

}  // namespace

std::vector<std::uint8_t> makeRayImage(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> image(bytes);
  // mt19937's sequence is fixed by the standard, so a seed gives the same image everywhere.
  std::mt19937 random(seed);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(random() >> 24);
  if (bytes < 2) {
    // A single byte is a word of its own with a zero low byte: only 0 sums to 0.
    if (bytes == 1) image[0] = 0;
    return image;
  }
  // Word 0 balances the rest.
  unsigned sum = 0;
  for (std::size_t k = 1; k < (bytes + 1) / 2; ++k) sum += wordAt(image, k);
  const std::uint16_t balance = static_cast<std::uint16_t>(0x10000 - (sum & 0xFFFF));
  image[0] = static_cast<std::uint8_t>(balance >> 8);
  image[1] = static_cast<std::uint8_t>(balance & 0xFF);
  return image;
}

std::vector<std::uint16_t> rayWords(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> words((bytes.size() + 1) / 2);
  for (std::size_t k = 0; k < words.size(); ++k) words[k] = wordAt(bytes, k);
  return words;
}

bool rayWordsValid(std::span<const std::uint16_t> words) {
  std::uint16_t sum = 0;
  for (std::uint16_t w : words) sum = static_cast<std::uint16_t>(sum + w);
  return !words.empty() && sum == 0;
}

bool rayImageValid(std::span<const std::uint8_t> bytes) { return rayWordsValid(rayWords(bytes)); }

}  // namespace sim
