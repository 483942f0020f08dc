// Fuzzes the Silk Jump table: its download from the laser's byte replies, the tab's
// entries and the table it draws. Input: a count entry, a start entry and the shown
// status and first label (each a length byte and its text), then the laser's answers
// (see StreamLink).
//
// Properties: entries taken are in their register's range and read the same written
// back; the download ends, with SilkJump_Count entries stored, every one a frequency
// the table allows, and nothing stored past them; each entry is selected before its
// bytes are read; the rows drawn are consecutive channels from the start entry, within
// the count, at most ten.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link/ITLAConstants.h"
#include "session/SilkJumpLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/SilkJump.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;
using lorvex::fuzzing::StreamLink;
namespace session = lorvex::session;

void checkEntry(const std::string& text, std::optional<int> (*entry)(std::string_view), int low, int high) {
  const auto v = entry(text);
  const auto whole = session::wholeEntry(text);
  require(v.has_value() == (whole && *whole >= low && *whole <= high), "taken exactly when whole and in range");
  if (!v) return;
  require(entry(std::to_string(*v)) == v, "an entry written back reads the same");
  require(entry(" " + std::to_string(*v) + "\t") == v, "blanks around do not matter");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  const std::string count = in.text(24), start = in.text(24);
  session::SilkJumpShown shown;
  shown.status = in.text(48);
  shown.firstChannel = in.text(24);
  shown.startEntry = start;
  const int calibrateRead = in.word();

  checkEntry(count, session::channelCountEntry, 1, 0x7FFF);
  checkEntry(start, session::startChannelEntry, 0, 0x3FFF);
  checkEntry(start, session::jumpChannelEntry, 0, 0x3FFF);
  if (const auto n = session::channelCountEntry(count)) {
    const std::string progress = session::calibrationProgress(calibrateRead, *n);
    require(
        progress == "Calibrating channel " + std::to_string((calibrateRead & 0x7FFF) + 1) + " / " + std::to_string(*n),
        "the progress names the channel and the count");
  }

  StreamLink laser(in);
  Parameters p;
  SilkJumpOptions options;
  options.maxEntries = 512;
  std::string told;
  options.console = [&](const std::string& line) { told = line; };
  SilkJumpDownload(laser, p, options);

  const auto stored = p.Get_Parameter(keys::SilkJump_Count).asInt();
  require(stored.has_value() && *stored >= 0 && *stored <= options.maxEntries, "the download ends with a count");
  for (long long n = 0; n < *stored; ++n) {
    const auto f = p.Get_Parameter(silkJumpFrequencyKey(n)).asNumber();
    require(f && *f > 184.0 && *f < 198.0, "every entry counted is a frequency the table allows");
  }
  require(!p.Get_Parameter(silkJumpFrequencyKey(*stored)).has_value(), "nothing stored past the count");
  // Each entry's bytes are read after it is selected, and only bytes of an entry.
  int selected = -1;
  for (const auto& q : laser.log) {
    require(q.reg == REG_Sjumpenable, "the download uses the table's register only");
    if (q.rw) {
      require(q.data == SJUMP_SELECT + selected + 1, "the entries are selected in order");
      ++selected;
    } else {
      require(selected >= 0 && q.data >= SJUMP_BYTE && q.data < SJUMP_BYTE + 8, "bytes of the selected entry");
    }
  }
  require(selected <= options.maxEntries, "no entry selected past the bound");

  const auto screen = session::silkJumpTable(p, shown);
  if (screen.rows) {
    const auto first = session::startChannelEntry(start);
    int drawn = 0;
    for (const auto& row : *screen.rows) {
      if (row.channel.empty()) {
        require(row.frequency.empty(), "a blank row has no frequency");
        continue;
      }
      require(first.has_value(), "rows come from a start channel");
      const long long n = *first + drawn;
      require(row.channel == "channel " + std::to_string(n), "consecutive channels from the start");
      require(n < *stored, "rows within the count");
      require(!row.frequency.empty(), "a counted entry shows its frequency");
      ++drawn;
    }
  }
  return 0;
}
