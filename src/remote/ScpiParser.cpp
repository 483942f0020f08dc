/*
 * Turns a line of text into commands and back again. parseLine strips the line end, checks length
 * and bytes, then lets a Reader walk the text from left to right with a single position, `at_`.
 * The Reader's methods consume what they recognise and leave `at_` on the next unread character; a
 * fault throws a Refusal, which parseLine catches, so no half-read list gets out. canonical goes
 * the other way and spells each path from the root, so its output does not lean on an implied
 * path.
 */
#include "remote/ScpiParser.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "link/NumberText.h"

namespace lorvex::remote {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of a digit in bases up to 16, or 16 for anything else.
int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  const char u = upperCase(c);
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  // No base exceeds 16, so `digitValue(c) < base` is false for such a character and ends a digit
  // loop.
  return 16;
}

// Thrown inside the reader only; parseLine turns it into the result's error.
struct Refusal {
  ScpiError error;
};

// Marked noreturn so that a method with a result, such as parameter(), may end in a refusal.
[[noreturn]] void refuse(int c, std::string detail) { throw Refusal{{c, std::move(detail)}}; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::vector<ParsedCommand> commands() {
    std::vector<ParsedCommand> out;
    std::vector<std::string> level;  // the implied path: where a relative header starts
    skipBlanks();
    if (atEnd()) return out;
    for (;;) {
      // command() both uses and updates `level`: after `:SOUR:POW 3` it is {SOUR}, so a following
      // `WAV` gets the path {SOUR, WAV}.
      out.push_back(command(level));
      skipBlanks();
      if (atEnd()) return out;
      if (peek() != ';') refuse(code::kSyntax, "unexpected character at column " + column());
      ++at_;
      skipBlanks();
      // A ';' promises another command, so `*CLS;` is refused although a blank line is accepted.
      if (atEnd()) refuse(code::kSyntax, "no command after ';'");
    }
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  // The '\0' given at the end is no letter, digit, blank or mark, so most tests need no atEnd()
  // first. parseLine has already turned away a real NUL byte.
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  std::string column() const { return std::to_string(at_ + 1); }
  void skipBlanks() {
    while (!atEnd() && isBlank(text_[at_])) ++at_;
  }
  // The end of a command or of a parameter: a ';', a ',' or the end of the line.
  bool atSeparator() const { return atEnd() || peek() == ';' || peek() == ','; }

  std::string name() {
    if (!isLetter(peek())) refuse(code::kSyntax, "a header name must start with a letter (column " + column() + ")");
    std::string out;
    while (!atEnd() && (isLetter(peek()) || isDigit(peek()) || peek() == '_')) out += upperCase(text_[at_++]);
    return out;
  }

  ParsedCommand command(std::vector<std::string>& level) {
    ParsedCommand c;
    if (peek() == '*') {
      ++at_;
      c.common = true;
      c.path.push_back(name());
    } else {
      const bool absolute = peek() == ':';
      if (absolute) ++at_;
      if (!absolute) c.path = level;
      for (;;) {
        // name() demands a letter, so `SOUR::POW` and a header that ends in ':' are refused here.
        c.path.push_back(name());
        if (peek() != ':') break;
        ++at_;
      }
      // Everything but the last name becomes the level for the next command. The loop above has
      // pushed at least one name, so `end() - 1` is valid.
      level.assign(c.path.begin(), c.path.end() - 1);
    }
    if (peek() == '?') {
      ++at_;
      c.query = true;
    }
    if (atEnd() || peek() == ';') return c;
    if (!isBlank(peek())) refuse(code::kSyntax, "a blank must separate the header from its parameters");
    skipBlanks();
    // Blanks after a header with nothing behind them are no missing parameter.
    if (atEnd() || peek() == ';') return c;
    for (;;) {
      // After a ',' the loop comes back here, so `POW 3,` is refused for the parameter that does
      // not follow.
      c.parameters.push_back(parameter());
      skipBlanks();
      if (peek() != ',') break;
      ++at_;
      skipBlanks();
    }
    if (!atEnd() && peek() != ';') refuse(code::kSyntax, "unexpected character at column " + column());
    return c;
  }

  Parameter parameter() {
    const char c = peek();
    if (c == '"' || c == '\'') return text();
    if (c == '#') return based();
    // Tested before the decimal case, which would take the '0' as well. A hexadecimal digit must
    // follow the X: `0x42` is 66, while `0XM` falls through to decimal() as 0 with the unit XM.
    // The length test covers both characters looked at ahead.
    if (c == '0' && at_ + 2 < text_.size() && upperCase(text_[at_ + 1]) == 'X' && digitValue(text_[at_ + 2]) < 16) {
      at_ += 2;
      return whole(16);
    }
    if (isDigit(c) || c == '+' || c == '-' || c == '.') return decimal();
    if (isLetter(c)) {
      Parameter p;
      p.kind = Parameter::Kind::Word;
      p.text = name();
      return p;
    }
    if (atSeparator()) refuse(code::kSyntax, "a parameter is missing at column " + column());
    refuse(code::kSyntax, "no parameter starts with the character at column " + column());
  }

  Parameter text() {
    const char quote = text_[at_++];
    Parameter p;
    p.kind = Parameter::Kind::String;
    for (;;) {
      if (atEnd()) refuse(code::kSyntax, "a string has no closing quote");
      const char c = text_[at_++];
      if (c == quote) {
        // A quote followed by anything but its twin closes the string, the end of the line
        // included: `"a""b"` gives a"b.
        if (peek() != quote) return p;
        ++at_;  // a doubled quote stands for one
      }
      p.text += c;
    }
  }

  // #H, #B and #Q: a number in base 16, 2 or 8.
  Parameter based() {
    ++at_;
    const char kind = upperCase(peek());
    if (isDigit(kind)) refuse(code::kDataType, "block data is not accepted");
    const int base = kind == 'H' ? 16 : kind == 'B' ? 2 : kind == 'Q' ? 8 : 0;
    if (base == 0) refuse(code::kSyntax, "'#' must be followed by H, B or Q");
    ++at_;
    return whole(base);
  }

  // Reads the digits behind a prefix its caller has passed; no unit is taken. The first character
  // that is no digit of the base must be a blank or a separator, so `#B102` is refused at the 2.
  Parameter whole(int base) {
    std::uint64_t v = 0;
    const std::size_t start = at_;
    while (!atEnd() && digitValue(peek()) < base) {
      const auto d = static_cast<std::uint64_t>(digitValue(text_[at_++]));
      // Tests before multiplying, since unsigned arithmetic would wrap without a sign of it. In
      // base 16 a `v` of 0x0FFFFFFFFFFFFFFF still takes one more digit, 0x1000000000000000 does
      // not.
      if (v > (std::numeric_limits<std::uint64_t>::max() - d) / static_cast<std::uint64_t>(base))
        refuse(code::kDataOutOfRange, "the number does not fit in 64 bits");
      v = v * static_cast<std::uint64_t>(base) + d;
    }
    if (at_ == start) refuse(code::kSyntax, "a number has no digit at column " + column());
    if (!atEnd() && !isBlank(peek()) && !atSeparator())
      refuse(code::kSyntax, "unexpected character in a number at column " + column());
    Parameter p;
    // A double holds whole numbers exactly up to 2^53; a larger one may be rounded here.
    p.number = static_cast<double>(v);
    return p;
  }

  // A sign, digits with at most one point, an exponent, then an optional unit (blanks may stand before it).
  Parameter decimal() {
    const std::size_t start = at_;
    if (peek() == '+' || peek() == '-') ++at_;
    // Counts digits on both sides of the point, so `.5` and `5.` are numbers while `.` and `+` are
    // not.
    std::size_t digits = 0;
    while (isDigit(peek())) ++at_, ++digits;
    if (peek() == '.') {
      ++at_;
      while (isDigit(peek())) ++at_, ++digits;
    }
    if (digits == 0) refuse(code::kSyntax, "a number has no digit at column " + column());
    // Looks ahead with `e` and moves `at_` only when a digit follows, with or without a sign.
    // `2E3` is 2000, but in `2EV` the E is left to start the unit.
    if (upperCase(peek()) == 'E') {
      std::size_t e = at_ + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (e < text_.size() && isDigit(text_[e])) {
        at_ = e;
        while (isDigit(peek())) ++at_;
      }
    }
    const auto value = numtext::parseDecimal(text_.substr(start, at_ - start));
    if (!value) refuse(code::kDataOutOfRange, "the number is beyond the range of a double");
    Parameter p;
    p.number = *value;
    // These blanks may lead to a unit, as in `3 DBM`, or to the end of the parameter. `3 4` stops
    // at the 4 and is refused below.
    skipBlanks();
    while (isLetter(peek())) p.text += upperCase(text_[at_++]);
    if (!atEnd() && !isBlank(peek()) && !atSeparator())
      refuse(code::kSyntax, "unexpected character after a number at column " + column());
    return p;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Characters a line may hold outside strings: printable ASCII and tabs. Inside strings
// any byte but the control characters, so a name may carry UTF-8.
std::optional<std::size_t> badByte(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Compared as unsigned, because a plain char may be negative and a UTF-8 byte would then pass
    // for a control character.
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return i;
    if (quote) {
      if (c == static_cast<unsigned char>(quote)) quote = 0;  // a doubled quote reopens at once
    } else if (c == '"' || c == '\'') {
      quote = static_cast<char>(c);
    } else if (c >= 0x80) {
      return i;
    }
  }
  return std::nullopt;
}

std::string numberText(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string parameterText(const Parameter& p) {
  switch (p.kind) {
    case Parameter::Kind::Number: {
      const std::string number = numberText(p.number);
      // "0" and a unit such as "XF" would read back as the hexadecimal 0xF.
      const bool apart = number == "0" && !p.text.empty() && p.text[0] == 'X';
      // The blank costs nothing on the way back: `0 XF` is read by decimal(), which skips blanks
      // before a unit.
      return number + (apart ? " " : "") + p.text;
    }
    case Parameter::Kind::Word:
      return p.text;
    case Parameter::Kind::String: {
      std::string out = "\"";
      for (char c : p.text) {
        // The text goes out in double quotes whichever kind it came in, so this is the one
        // character that needs doubling.
        if (c == '"') out += '"';
        out += c;
      }
      return out + '"';
    }
  }
  return {};
}

}  // namespace

ParseResult parseLine(std::string_view line, std::size_t lineCap) {
  ParseResult result;
  // LF goes before CR, as a CRLF ends in the LF. Both are gone before the length is measured, so
  // they do not count towards the cap.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > lineCap) {
    result.error = {code::kInputBufferOverrun, "the line is longer than " + std::to_string(lineCap) + " bytes"};
    return result;
  }
  if (const auto bad = badByte(line)) {
    result.error = {code::kSyntax, "a control character or a byte above 0x7F at column " + std::to_string(*bad + 1)};
    return result;
  }
  try {
    // The assignment happens only after the whole line was read; when a Refusal is thrown,
    // `commands` stays empty.
    result.commands = Reader(line).commands();
  } catch (const Refusal& r) {
    result.error = r.error;
  }
  return result;
}

std::string canonical(const ParsedCommand& command) {
  std::string out = command.common ? "*" : "";
  for (std::size_t i = 0; i < command.path.size(); ++i) {
    // A common command has its '*' already and takes no ':'. For a tree path each name gets one,
    // the first included, which makes the path absolute.
    if (!command.common) out += ':';
    out += command.path[i];
  }
  if (command.query) out += '?';
  for (std::size_t i = 0; i < command.parameters.size(); ++i) {
    out += i == 0 ? ' ' : ',';
    out += parameterText(command.parameters[i]);
  }
  return out;
}

std::string canonical(const std::vector<ParsedCommand>& commands) {
  std::string out;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i) out += ';';
    out += canonical(commands[i]);
  }
  return out;
}

}  // namespace lorvex::remote
