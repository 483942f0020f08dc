#pragma once
// The CLI tab without a window: the named registers it offers, how its entries become
// one raw register request, and how the outcome reads. RegisterCommand sends that
// request with the graph polling paused around it.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "link/Frame.h"

namespace lorvex {
class ITLARouting;
class PollingPause;
class RegisterLink;
class Reply;
}  // namespace lorvex

namespace lorvex::session {

// The register menu in its order: the first four characters of an entry are the
// register number ("0x" and two hexadecimal digits), the rest its short name.
inline constexpr std::size_t kRegisterEntries = 83;
extern const std::array<const char*, kRegisterEntries> kRegisterList;
inline constexpr std::array<const char*, 2> kDirectionList = {"0 Read", "1 Write"};

// The register of an entry: its first four characters as a hexadecimal number
// ("0x" allowed, either case). No value when they are not one.
std::optional<int> registerOf(std::string_view entry);
// 0 (read) when the text holds "READ" in any case, 1 (write) otherwise.
int directionOf(std::string_view text);
// The data to send. From the first "0x" (either case) on the text is hexadecimal,
// otherwise the whole text is decimal; blanks around are allowed. -32768..-1 go out
// as their two's complement. No value for anything else or outside -32768..65535.
std::optional<int> dataOf(std::string_view text);
// The data of a request in direction `rw`: an empty field is a plain read of 0, but a
// write needs its data typed, since a write of 0 can switch a laser off.
std::optional<int> dataFor(std::string_view text, int rw);
// What the tab shows instead of a result for data dataFor() refuses; short, so that
// it stays within the result field.
std::string dataProblem(std::string_view text);

inline constexpr char kNoValueText[] = "no reply (no laser connected)";
// A result for the eye: a number in decimal, an AEA byte string (or a device's text)
// as its characters with other bytes than printable ASCII as \xNN and a backslash
// doubled, no value as kNoValueText.
std::string resultText(const Reply& reply);
// A frame word as "0x" and lower-case digits, at least eight: the failed-read word
// keeps its nine.
std::string wordText(FrameWord word);

// The menu's short name of register `reg` ("OOP" for 0x42); none for one it lacks.
std::optional<std::string_view> registerName(int reg);

// The tab's four fields after a press. Without a link only the result is filled in
// (kNoValueText): no status and no frame words belong to a request that never went out.
struct CommandScreen {
  std::string result;
  std::string status;
  std::string sent;
  std::string received;
  bool operator==(const CommandScreen&) const = default;
};

class RegisterCommand {
 public:
  // The last sent and received frame words, as the router keeps them.
  using LastPackets = std::function<std::pair<FrameWord, FrameWord>()>;

  // `pollWait` lets a graph poll under way finish before the request; it is slept on
  // the caller's thread.
  RegisterCommand(RegisterLink& link, LastPackets lastpackets, PollingPause& pause, std::chrono::milliseconds pollWait);
  RegisterCommand(ITLARouting& router, PollingPause& pause, std::chrono::milliseconds pollWait);

  // One request from the entries' texts; the fields to show. A hold of the polling
  // pause (DoNotTest) is taken for the wait and the request and given back whatever
  // happens; a download or calibration holding it meanwhile keeps its own. Data that
  // dataFor() refuses sends nothing and takes no hold. Blocks for pollWait plus the request
  // (the queue bounds that).
  CommandScreen SendCommand(std::string_view registerEntry, std::string_view data, std::string_view direction);

 private:
  RegisterLink& link_;
  LastPackets lastpackets_;
  PollingPause& pause_;
  std::chrono::milliseconds pollWait_;
};

}  // namespace lorvex::session
