#pragma once
// The chassis' text form of register requests and replies. Pure functions over text.

#include <optional>
#include <string>

#include "link/Frame.h"

namespace lorvex {

// "byp 1,1,<slot>,<rw>,<reg>,<hi>,<lo>;" with lower-case hexadecimal, no leading zeros;
// only bit 0 of byte 0 (read or write) travels, no checksum.
std::string bypassCommand(int slot, int b0, int b1, int b2, int b3);

struct CoBriteReply {
  enum class Kind {
    Refused,  // "ERR": the chassis refused the request
    Values,   // four fields: byte 0 (status in bits 1-0), register, data high, data low
    Aea,      // more than three commas: a string, kept in `text` for the string read
    Invalid,  // no ";" or a field that is not a byte in hexadecimal
  };
  Kind kind = Kind::Invalid;
  ReplyValues values = kFailedReply;
  std::string text;
};

// `dx`: a DX chassis' reply is parsed whole; another chassis' only after its first line feed.
CoBriteReply parseCoBriteReply(const std::string& text, bool dx);

// Fields are read by numtext::parseHexField (NumberText.h).

// The bytes of an AEA reply: its fields up to the ";" as bytes, the first two dropped.
// No value when a field is not a hexadecimal byte (above 255, or not a number).
std::optional<std::string> parseCoBriteAea(const std::string& text);

}  // namespace lorvex
