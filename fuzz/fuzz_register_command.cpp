// Fuzzes the CLI tab's entries and result texts. Input: a register entry, a data
// entry and a direction (each a length byte and its text), then the device's answers
// (see StreamLink).
//
// Properties: a register entry gives a number 0..255 from its first four characters;
// data taken is a word, and reads the same written back in decimal or as 0x hex;
// data refused gets a message and sends nothing; the request sent is the entries';
// a byte string shown as text unescapes to its bytes and holds only printable ASCII;
// a frame word shows as at least eight lower-case digits that read back as the word.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "link/Frame.h"
#include "link/NumberText.h"
#include "link/Reply.h"
#include "session/RegisterCommand.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;
using lorvex::fuzzing::StreamLink;
namespace session = lorvex::session;

// The inverse of the result's escapes: "\\" and "\xNN".
std::optional<std::string> unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x') {
      const auto v = lorvex::numtext::parseHexDigits(text.substr(i + 2, 2));
      if (!v) return std::nullopt;
      out += static_cast<char>(*v);
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

void checkData(const std::string& text) {
  const auto v = session::dataOf(text);
  if (!v) {
    require(!session::dataProblem(text).empty(), "refused data gets a message");
    return;
  }
  require(*v >= 0 && *v <= 0xFFFF, "data is a word");
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", *v);
  require(session::dataOf(std::to_string(*v)) == *v, "data written in decimal reads the same");
  require(session::dataOf(hex) == *v, "data written as 0x hex reads the same");
  if (*v >= 0x8000) require(session::dataOf(std::to_string(*v - 65536)) == *v, "a negative word reads the same");
}

void checkResult(const lorvex::Reply& r) {
  const std::string text = session::resultText(r);
  require(!text.empty(), "a result always shows something");
  if (r.isNumber()) require(text == std::to_string(r.number()), "a number shows in decimal");
  if ((r.isBytes() || r.isText()) && !r.str().empty()) {
    const auto back = unescape(text);
    require(back && *back == r.str(), "a byte string's text unescapes to its bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  const std::string reg = in.text(16), value = in.text(32), direction = in.text(16);

  const auto r = session::registerOf(reg);
  if (r) {
    require(*r >= 0 && *r <= 255, "a register is a byte");
    char four[8];
    std::snprintf(four, sizeof four, "0x%02X", *r);
    require(session::registerOf(four) == *r, "a register written back reads the same");
  } else {
    require(reg.size() < 4 || reg[0] != '0' || (reg[1] != 'x' && reg[1] != 'X') ||
                !numtext::parseHexDigits(reg.substr(2, 2)),
            "a register entry with 0x and two digits is taken");
  }
  checkData(value);
  checkData(reg);
  require(session::directionOf(direction) == 0 || session::directionOf(direction) == 1, "read or write");

  StreamLink device(in);
  Parameters p;
  PollingPause pause(p);
  FrameWord sent = 0, received = 0;
  session::RegisterCommand command(
      device, [&] { return std::make_pair(sent, received); }, pause, std::chrono::milliseconds(0));
  sent = in.word() << 16 | in.word();
  received = (FrameWord{in.byte() & 1u} << 32) | static_cast<FrameWord>(in.word()) << 16 | in.word();
  const auto screen = command.SendCommand(reg, value, direction);
  require(pause.holds() == 0 && !p.Get_Parameter(keys::DoNotTest).isTrue(), "DoNotTest is given back");
  // An empty field is a plain read of 0, and refused for a write.
  const auto v = session::dataFor(value, session::directionOf(direction));
  if (!r || !v) {
    require(device.log.empty(), "nothing is sent for an entry refused");
    require(!screen.result.empty() && screen.status.empty(), "a refused entry says why");
    return 0;
  }
  require(device.log.size() == 1, "one request a press");
  const auto& q = device.log.front();
  require(q.reg == *r && q.data == *v && q.rw == session::directionOf(direction), "the request is the entries'");
  checkResult(q.reply);
  require(screen.result == session::resultText(q.reply), "the result shown is the reply's");
  if (!q.reply.has_value()) {
    // No link: no status and no words belong to this press.
    require(screen.status.empty() && screen.sent.empty() && screen.received.empty(), "no value shows nothing else");
    return 0;
  }
  for (const auto& [word, shown] : {std::pair{sent, screen.sent}, std::pair{received, screen.received}}) {
    require(shown.size() >= 10 && shown.rfind("0x", 0) == 0, "a word shows as 0x and eight digits or more");
    require(shown.find_first_not_of("0123456789abcdef", 2) == std::string::npos, "lower-case digits");
    require(std::stoull(shown.substr(2), nullptr, 16) == word, "the digits read back as the word");
  }
  return 0;
}
