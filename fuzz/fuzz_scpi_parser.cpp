// Fuzzes the remote-control server's line reader: it never crashes, a line over the cap
// is refused with -363, an error is one of the standard codes and leaves no command, a
// line end (LF or CRLF) changes nothing, and a parsed line written out in its canonical
// form reads back as the same commands, one by one and joined.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "remote/ScpiParser.h"

namespace {

using lorvex::fuzzing::require;
namespace remote = lorvex::remote;

// Canonical forms may be longer than what was typed (a whole path, every digit of a
// number); they are read back without the cap.
constexpr std::size_t kNoCap = static_cast<std::size_t>(-1);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const remote::ParseResult r = remote::parseLine(line);

  std::string body = line;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  if (!body.empty() && body.back() == '\r') body.pop_back();
  if (body.size() > remote::kLineCap)
    require(r.error.code == remote::code::kInputBufferOverrun, "a line over the cap is refused");

  if (!r.ok()) {
    require(r.commands.empty(), "a refused line gives no command");
    require(!remote::standardMessage(r.error.code).empty(), "an error has a standard code");
    require(r.error.code != remote::code::kNoError, "an error is not 0");
    return 0;
  }
  require(body.size() <= remote::kLineCap, "a line that was read is within the cap");

  // The line end is optional: the same line without one, or with CRLF, reads the same.
  if (body.find_first_of("\r\n") == std::string::npos) {
    require(remote::parseLine(body).commands == r.commands, "a line reads the same without its line end");
    if (body.size() < remote::kLineCap)
      require(remote::parseLine(body + "\r\n").commands == r.commands, "CRLF ends a line as LF does");
  }

  for (const remote::ParsedCommand& c : r.commands) {
    require(!c.path.empty(), "a command has a header");
    require(!c.common || c.path.size() == 1, "a common command has one name");
    const remote::ParseResult again = remote::parseLine(remote::canonical(c), kNoCap);
    require(again.ok() && again.commands.size() == 1 && again.commands[0] == c,
            "a command's canonical form reads back as the same command");
  }
  const remote::ParseResult joined = remote::parseLine(remote::canonical(r.commands), kNoCap);
  require(joined.ok() && joined.commands == r.commands, "the canonical line reads back as the same commands");
  return 0;
}
