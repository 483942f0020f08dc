// Fuzzes the SCPI transport's UTF-8 check against a second, independent
// validator written from the table of well-formed byte sequences (by the
// range each byte may take after a given lead byte, rather than by decoding
// and range-checking the code point as the link does).
//
// The transaction itself is not fuzzed: it waits 0.2 s for the device per
// call, which would leave a handful of runs a second.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/SCPI.h"

namespace {

bool inRange(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

bool referenceUtf8(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    const unsigned char c = at(i);
    // The allowed range of the second byte depends on the first; later ones are 80..BF.
    unsigned lo2 = 0x80, hi2 = 0xBF;
    std::size_t len;
    if (c <= 0x7F) len = 1;
    else if (inRange(c, 0xC2, 0xDF)) len = 2;
    else if (c == 0xE0) len = 3, lo2 = 0xA0;
    else if (inRange(c, 0xE1, 0xEC) || inRange(c, 0xEE, 0xEF)) len = 3;
    else if (c == 0xED) len = 3, hi2 = 0x9F;
    else if (c == 0xF0) len = 4, lo2 = 0x90;
    else if (inRange(c, 0xF1, 0xF3)) len = 4;
    else if (c == 0xF4) len = 4, hi2 = 0x8F;
    else return false;
    if (n - i < len) return false;
    if (len > 1 && !inRange(at(i + 1), lo2, hi2)) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (!inRange(at(i + k), 0x80, 0xBF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool got = lorvex::validUtf8(text);
  if (got != referenceUtf8(text)) {
    std::fprintf(stderr, "validUtf8 says %s, the reference %s\n", got ? "valid" : "invalid", got ? "invalid" : "valid");
    std::abort();
  }
  // Cut at a character boundary, a valid text leaves two valid pieces, which
  // make a valid text in either order.
  if (got && size > 1) {
    const std::size_t cut = data[0] % size;
    const std::string a = text.substr(0, cut), b = text.substr(cut);
    if (lorvex::validUtf8(a) && !(lorvex::validUtf8(b) && lorvex::validUtf8(b + a))) {
      std::fprintf(stderr, "cut at a boundary, a valid text gave an invalid piece\n");
      std::abort();
    }
  }
  return 0;
}
