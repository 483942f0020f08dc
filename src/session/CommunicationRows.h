#pragma once
// The Communication tab without a window: which ring entries it draws, each frame
// word split into its fields as cell texts, and a plain-words line per exchange.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "link/Frame.h"

namespace lorvex::session {

inline constexpr int kFirstExchangeRow = 5;  // grid row of the newest exchange
inline constexpr int kExchangeRows = 9;      // at most this many exchanges drawn

// The five cells of one word: packet, checksum, status, register, data. With h the
// word in upper-case hexadecimal of at least eight digits: "0x"+h, "0x"+h's first
// digit, "0x"+bits 25-24, "0x"+h's digits 3-4, and "0x"+h's digits 5 on, a line
// break and the same digits in decimal.
std::array<std::string, 5> wordCells(FrameWord word);

// The ring indices UpdateInfo draws for a ring of `n` entries, newest first: n-1 down
// to, but not including, 0, at most kExchangeRows of them.
std::vector<std::size_t> shownEntries(std::size_t n);

// What a received word says: "OK", "XE", "AEA", "CP"; "checksum" when its checksum
// nibble does not match the rest; "no reply" for the failed-read word.
// Behind a chassis (`chassis`) the word is made from the chassis' text reply, which
// carries no checksum: no checksum is judged, the status bits are named with
// " (chassis)" after them, and the all-zero word that stands for the chassis' "ERR"
// answer to a request for another register than 0 is "refused by the chassis".
std::string replyStatusName(FrameWord received, bool chassis = false, int sentRegister = 0);
// "0x42 OOP": the register in upper-case hexadecimal and its name in the CLI menu;
// the number alone for a register the menu lacks.
std::string registerCaption(int reg);
// Two lines for the eye: the sent word's register caption, then "read" or "write"
// and the reply's status name ("0x42 OOP" / "read · OK"); a remote client's exchange
// names it on a third ("remote 127.0.0.1:50312").
std::string exchangeDescription(FrameWord sent, FrameWord received, bool chassis = false,
                                const std::string& client = {});

}  // namespace lorvex::session
