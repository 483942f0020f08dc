// Fuzzes the chassis' text parsers. The first byte holds flags (bit 0: DX
// chassis; the others pick how the round-trip text is written), the rest is
// the reply text. Besides not crashing, the parsers must keep the promises
// their callers rely on, and four bytes written as the chassis writes them
// must come back as themselves.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "link/CoBriteText.h"
#include "link/NumberText.h"

namespace {

using lorvex::CoBriteReply;
using Kind = CoBriteReply::Kind;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

bool same(const lorvex::ReplyValues& a, const lorvex::ReplyValues& b) {
  return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.b3 == b.b3;
}

// An independent reading of a hexadecimal field: blanks around at most eight digits.
std::optional<long> referenceHex(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::nullopt;
  const std::size_t b = s.find_last_not_of(" \t\r\n") + 1;
  const std::string digits = s.substr(a, b - a);
  if (digits.size() > 8) return std::nullopt;
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return static_cast<long>(std::strtoul(digits.c_str(), nullptr, 16));
}

std::string hexFields(const std::string& head, const std::string& bytes) {
  std::string text = head;
  char buf[8];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, ",%x", c);
    text += buf;
  }
  return text + ';';
}

void checkReply(const std::string& text, bool dx) {
  const CoBriteReply r = lorvex::parseCoBriteReply(text, dx);
  switch (r.kind) {
    case Kind::Refused:
      check(text.find("ERR") != std::string::npos, "a refusal says ERR");
      check(same(r.values, {0, 0, 0, 0}), "a refusal's values are zero");
      break;
    case Kind::Values: {
      check(text.find("ERR") == std::string::npos, "ERR is always a refusal");
      for (int v : {r.values.b0, r.values.b1, r.values.b2, r.values.b3}) check(v >= 0 && v <= 255, "values are bytes");
      char buf[64];
      std::snprintf(buf, sizeof buf, "%x,%x,%x,%x;", r.values.b0, r.values.b1, r.values.b2, r.values.b3);
      const CoBriteReply again = lorvex::parseCoBriteReply(buf, dx);
      check(again.kind == Kind::Values && same(again.values, r.values), "values written back parse the same");
      break;
    }
    case Kind::Aea: {
      check(same(r.values, {2, 0, 0, 0}), "a string reply's values are 2,0,0,0");
      std::size_t commas = 0;
      for (char c : r.text) commas += c == ',';
      check(commas > 3, "a string reply has more than three commas");
      check(r.text.size() <= text.size() && text.compare(text.size() - r.text.size(), r.text.size(), r.text) == 0,
            "a string reply's text is the end of the reply");
      break;
    }
    case Kind::Invalid:
      check(same(r.values, lorvex::kFailedReply), "an invalid reply carries the failed-read values");
      check(r.text.empty(), "an invalid reply has no text");
      break;
  }
  // Without a line feed the two chassis kinds read a reply alike.
  if (text.find('\n') == std::string::npos) {
    const CoBriteReply other = lorvex::parseCoBriteReply(text, !dx);
    check(other.kind == r.kind && same(other.values, r.values) && other.text == r.text,
          "DX matters only for replies with a line feed");
  }
}

void checkAea(const std::string& text) {
  const auto bytes = lorvex::parseCoBriteAea(text);
  if (!bytes) return;
  const std::string body = text.substr(0, text.find(';'));
  std::size_t fields = 1;
  for (char c : body) fields += c == ',';
  check(bytes->size() == (fields > 2 ? fields - 2 : 0), "one byte a field after the first two");
  check(lorvex::parseCoBriteAea(hexFields("2,2", *bytes)) == bytes, "string bytes written back parse the same");
}

void checkHex(const std::string& text) {
  const auto v = lorvex::numtext::parseHexField(text);
  check(v == referenceHex(text), "hex field agrees with the reference reading");
}

// The chassis' own way of writing four bytes, in the variants `flags` picks.
void roundTrip(std::uint8_t flags, const std::uint8_t* b) {
  const bool dx = flags & 1;
  const char* format = (flags & 2) ? ((flags & 4) ? "%02X" : "%X") : ((flags & 4) ? "%02x" : "%x");
  // A non-DX chassis may echo the command line first; without that echo its
  // reply must hold no line feed, as everything before the first one is dropped.
  const bool echo = !dx && (flags & 16);
  const bool lineFeeds = dx || echo;
  const char* pad = (flags & 8) ? " \t" : "";
  const char* end = (flags & 8) ? (lineFeeds ? "\r\n" : "\r") : "";
  std::string text;
  if (echo) text = lorvex::bypassCommand(1 + (flags >> 5), b[0], b[1], b[2], b[3]) + "\r\n";
  for (int i = 0; i < 4; ++i) {
    char field[8];
    std::snprintf(field, sizeof field, format, b[i]);
    text += std::string(pad) + field + end + (i < 3 ? "," : ";");
  }
  if ((flags & 32) && lineFeeds) text += "\r\n";
  const CoBriteReply r = lorvex::parseCoBriteReply(text, dx);
  check(r.kind == Kind::Values, "chassis-form bytes parse as values");
  check(same(r.values, {b[0], b[1], b[2], b[3]}), "chassis-form bytes come back as themselves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  checkReply(text, flags & 1);
  checkAea(text);
  checkHex(text);
  if (size >= 5) roundTrip(flags, data + 1);
  check(lorvex::parseCoBriteAea(hexFields("2,2", text)) == text, "any bytes survive a string reply");
  return 0;
}
