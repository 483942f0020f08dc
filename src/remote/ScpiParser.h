#pragma once
// Reads one line of SCPI commands, without I/O and without knowing the command tree:
// the headers with their implied paths, the query mark and the parameters by their
// form. What a header means and which parameters it takes is for the CommandTable to say.
//
//   line     := command { ';' command } [CR] [LF]
//   command  := '*' name ['?'] [params]                      a common command
//             | [':'] name { ':' name } ['?'] [params]       a path in the tree
//   params   := blank+ param { ',' param }
//   param    := number [unit] | #H hex | #B bin | #Q oct | 0x hex | word | "text" | 'text'
//
// After ';' a command without a leading ':' continues at the level of the command before
// it (IEEE 488.2's implied path): `:SOUR:POW 3;WAV 1550NM` is `:SOUR:POW 3` and
// `:SOUR:WAV 1550NM`. A common command leaves the level as it was. Each line starts at
// the root.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "remote/ScpiError.h"

namespace lorvex::remote {

// The longest line taken, without its line end. A longer one is refused as a whole.
constexpr std::size_t kLineCap = 4096;

struct Parameter {
  enum class Kind { Number, Word, String };
  Kind kind = Kind::Number;
  // Number: its value as written, before any unit (#H42 and 0x42 are 66).
  double number = 0;
  // Number: the unit in upper case ("THZ", "NM", "DBM"), empty for none.
  // Word: the word in upper case ("ON", "MAX"). String: the characters between the quotes.
  std::string text;
  bool operator==(const Parameter&) const = default;
};

struct ParsedCommand {
  // A common command (`*IDN?`): `path` holds its one name, without the '*'.
  bool common = false;
  // The names from the root in upper case, the implied path applied (`SOUR`, `WAV`).
  std::vector<std::string> path;
  bool query = false;
  std::vector<Parameter> parameters;
  bool operator==(const ParsedCommand&) const = default;
};

struct ParseResult {
  std::vector<ParsedCommand> commands;  // empty when `error` is set
  ScpiError error;                      // code 0 when the line was read
  bool ok() const { return error.code == code::kNoError; }
};

// Reads `line` (one LF or CRLF at its end accepted). A blank line gives no command.
// Any fault refuses the whole line: nothing of it runs. A line longer than `lineCap`
// gives -363, one that breaks the grammar -102, a '#' form other than #H, #B, #Q -104,
// a number beyond double's range -222.
ParseResult parseLine(std::string_view line, std::size_t lineCap = kLineCap);

// The command written out in full so that it reads back the same on its own: a leading
// ':', the whole path, parameters in their plain form (numbers as the shortest decimal
// that gives the same double, strings quoted).
std::string canonical(const ParsedCommand& command);
// The commands joined by ';'; it reads back as the same list.
std::string canonical(const std::vector<ParsedCommand>& commands);

}  // namespace lorvex::remote
