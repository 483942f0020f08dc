#pragma once
// Register frame rules: four bytes, BIP-4 checksum in the top nibble of byte 0.
// Pure functions over numbers; shared by the link layer and the simulator.

#include <array>
#include <cstdint>

namespace lorvex {

// A frame as one number, byte 0 highest. A failed read is recorded as 2^32,
// so frame words need more than 32 bits.
using FrameWord = std::uint64_t;
inline constexpr FrameWord kFailedReadWord = FrameWord{1} << 32;

// The four values of a reply. They are ints, not bytes: a failed read is
// represented by 255, 255, 256, 0, whose checksum is 15 and whose data is 65536.
struct ReplyValues {
  int b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  int data() const { return b2 * 256 + b3; }
  int status() const { return b0 & 3; }
};
inline constexpr ReplyValues kFailedReply{255, 255, 256, 0};

// BIP-4 over the low nibble of byte 0 and bytes 1 to 3.
constexpr int checksum(int b0, int b1, int b2, int b3) {
  const int x = (b0 & 0x0F) ^ b1 ^ b2 ^ b3;
  return ((x >> 4) ^ x) & 0x0F;
}

// The one-byte writer: 0..255 as is, -128..-1 as two's complement, else 0.
constexpr std::uint8_t byteconv(int v) {
  if (v >= 0 && v <= 255) return static_cast<std::uint8_t>(v);
  if (v >= -128 && v < 0) return static_cast<std::uint8_t>(v + 256);
  return 0;
}

constexpr std::array<std::uint8_t, 4> buildRequest(int reg, int data, bool write) {
  const int hi = (data / 256) & 0xFF;
  const int lo = data - 256 * (data / 256);
  const int rw = write ? 1 : 0;
  const int b0 = checksum(rw, reg, hi, lo) * 16 + rw;
  return {byteconv(b0), byteconv(reg), byteconv(hi), byteconv(lo)};
}

constexpr FrameWord frameWord(int b0, int b1, int b2, int b3) {
  return (FrameWord(b0) << 24) + (FrameWord(b1) << 16) + (FrameWord(b2) << 8) + FrameWord(b3);
}
constexpr FrameWord frameWord(const std::array<std::uint8_t, 4>& f) { return frameWord(f[0], f[1], f[2], f[3]); }
constexpr FrameWord frameWord(const ReplyValues& r) { return frameWord(r.b0, r.b1, r.b2, r.b3); }

constexpr bool checksumOk(const ReplyValues& r) { return checksum(r.b0, r.b1, r.b2, r.b3) == r.b0 / 16; }

// Builds a device's reply frame with a correct checksum (simulator and tests).
constexpr std::array<std::uint8_t, 4> buildReply(int status, int reg, int data) {
  const int hi = (data >> 8) & 0xFF;
  const int lo = data & 0xFF;
  const int low = status & 3;
  const int b0 = checksum(low, reg, hi, lo) * 16 + low;
  return {std::uint8_t(b0), std::uint8_t(reg), std::uint8_t(hi), std::uint8_t(lo)};
}

}  // namespace lorvex
