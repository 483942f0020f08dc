/*
 * Turns a register request into the chassis' bypass command and its text answer back into four
 * frame bytes. ITLAComms sends the command, then passes the collected text to parseCoBriteReply; a
 * string answer is only recognised there and is decoded later by parseCoBriteAea. Nothing is kept
 * between calls.
 */
#include "link/CoBriteText.h"

#include <cstdio>

#include "link/NumberText.h"

namespace lorvex {

std::string bypassCommand(int slot, int b0, int b1, int b2, int b3) {
  char buf[64];
  // A read of register 0x20 in slot 1 becomes "byp 1,1,1,0,20,0,0;".
  std::snprintf(buf, sizeof buf, "byp 1,1,%d,%d,%x,%x,%x;", slot, b0 & 1, b1 & 0xFF, b2 & 0xFF, b3 & 0xFF);
  return buf;
}

CoBriteReply parseCoBriteReply(const std::string& input, bool dx) {
  CoBriteReply r;
  if (input.find("ERR") != std::string::npos) {
    r.kind = CoBriteReply::Kind::Refused;
    // Zeros rather than kFailedReply, so a refusal yields data 0 and not 65536.
    r.values = {0, 0, 0, 0};
    return r;
  }
  std::string text = input;
  if (!dx) {
    const auto lf = text.find('\n');
    if (lf != std::string::npos) text.erase(0, lf + 1);
  }
  const auto dot = text.find('.');
  if (dot != std::string::npos) text.erase(0, dot + 1);

  std::size_t commas = 0;
  for (char c : text) commas += c == ',';
  if (commas > 3) {
    r.kind = CoBriteReply::Kind::Aea;
    // Status 2 is what makes ITLA() go on to AEA() after a read.
    r.values = {2, 0, 0, 0};
    r.text = text;
    return r;
  }
  const auto end = text.find(';');
  if (commas < 3 || end == std::string::npos) return r;
  long f[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t stop = i < 3 ? text.find(',', start) : end;
    // Commas were counted past the ';' too, so it can precede the third one; stop - start would
    // then wrap.
    if (stop == std::string::npos || stop < start) return r;
    const auto v = numtext::parseHexField(text.substr(start, stop - start));
    // A field is a frame byte: anything larger would forge a value no register has.
    if (!v || *v > 255) return r;
    f[i] = *v;
    start = stop + 1;
  }
  r.kind = CoBriteReply::Kind::Values;
  r.values = {int(f[0]), int(f[1]), int(f[2]), int(f[3])};
  return r;
}

std::optional<std::string> parseCoBriteAea(const std::string& text) {
  const auto end = text.find(';');
  const std::string body = text.substr(0, end);
  std::string bytes;
  std::size_t start = 0;
  int index = 0;
  for (;;) {
    const auto comma = body.find(',', start);
    const std::string field = body.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const auto v = numtext::parseHexField(field);
    if (!v || *v > 255) return std::nullopt;
    // The first two fields are still checked, only not kept: "2,20,41,42,43;" gives "ABC".
    if (index++ >= 2) bytes += static_cast<char>(*v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return bytes;
}

}  // namespace lorvex
