#pragma once
// Raw register access for any register device (laser, ICR board, analog array), each
// request through the router as a transaction of the client:
//
//   :ITLA:REGister? r      value,status: the reply's 16-bit data and its status (0 OK,
//                          1 XE, 2 AEA, 3 CP); for a read the device answers with a
//                          string (status 2), the string's length
//   :ITLA:REGister r,d     a write; an XE refusal is -200
//   :ITLA:AEA? r           the string a read of r announces, quoted, without the padding
//                          of its last word; a byte that is no printable text, a quote
//                          or a backslash as \xNN (as lorvexctl prints it)
//
// A request without an answer is -240. No firmware download: nothing here writes an
// image, and the server has no row for one.

#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"

namespace lorvex::remote {

// `access` outlives the table's clients.
void bindRegisterCommands(CommandTable& table, const ConsoleAccess& access);

// How :ITLA:AEA? writes a string's bytes between its quotes.
std::string aeaText(const std::string& bytes);

}  // namespace lorvex::remote
