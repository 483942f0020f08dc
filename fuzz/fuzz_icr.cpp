// Fuzzes the ICR control board tab's readings of the board's replies and of the
// operator's entries. Input: a flags byte (bit 0: class 40 board), the version, four
// gain entries and a VOA entry (each a length byte and its text), then the board's
// answers (see StreamLink).
//
// Properties: an entry taken is in the register's range and is the floor of the volts
// typed in steps; a VOA entry reads back as itself from the text the tab then shows;
// the readings are numbers in their formats; and a "Set" writes exactly the entries
// taken that are not still their lane's read-back text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/IcrLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;
using lorvex::fuzzing::StreamLink;
using lorvex::fuzzing::typed;
namespace session = lorvex::session;
using session::IcrLaneControl;

constexpr int kLanes = session::kIcrLanes;

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

void checkStepsEntry(const std::string& text) {
  const auto v = session::icrStepsEntry(text);
  const auto x = typed(text);
  if (!v) {
    // Refused: not a number, negative, or beyond the last step.
    require(!x || *x < 0 || *x > session::icrStepsToVolts(session::kIcrMaxSteps) + 0.005, "a number in range is taken");
    return;
  }
  require(*v >= 0 && *v <= session::kIcrMaxSteps, "a step count in the register's range");
  require(x.has_value(), "only a number is taken");
  const double step = session::icrStepsToVolts(1);
  require(std::fabs(session::icrStepsToVolts(*v) - *x) <= step + 1e-9 * std::fabs(*x), "the volts typed, to a step");
  const double slack = 1e-9 * (1 + std::fabs(*x));
  require(session::icrStepsToVolts(*v) <= *x + slack && *x < session::icrStepsToVolts(*v + 1) + slack,
          "the floor of the volts typed, in steps");
}

void checkVoaEntry(const std::string& text) {
  const auto v = session::icrVoaEntry(text);
  const auto x = typed(text);
  if (!v) {
    require(!x || *x < 0 || *x >= session::kIcrMaxVoa / 100.0 + 0.01, "a VOA value in range is taken");
    return;
  }
  require(*v >= 0 && *v <= session::kIcrMaxVoa, "VOA hundredths in a word");
  require(x.has_value() && *x >= *v / 100.0 - 1e-9 && *x < (*v + 1) / 100.0 + 1e-9, "the hundredths typed");
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.2f", *v * 0.01);
  require(session::icrVoaEntry(shown) == *v, "the shown VOA entry reads back as the same value");
}

// The tab as the reports leave it.
struct Shown {
  std::array<session::IcrPhotodiode, session::kIcrChannels> pd{};
  std::array<std::string, kLanes> tia, gainEntry, oaEntry;
  std::array<std::optional<bool>, kLanes> gainValid;
  std::optional<bool> voaValid;
  std::string voaReading;
  std::optional<std::string> voaEntry;

  session::IcrLogic::Sink sink() {
    return [this](const session::IcrReport& r) {
      if (r.photodiodes) pd = *r.photodiodes;
      if (r.tiaCurrents) tia = *r.tiaCurrents;
      if (r.voaReading) voaReading = *r.voaReading;
      if (r.voaEntry) voaEntry = r.voaEntry;
      if (r.voaValid) voaValid = r.voaValid;
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        if (r.gain.entry[lane]) gainEntry[lane] = *r.gain.entry[lane];
        if (r.outputAdjust.entry[lane]) oaEntry[lane] = *r.outputAdjust.entry[lane];
        if (r.gain.valid[lane]) gainValid[lane] = r.gain.valid[lane];
      }
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  const std::uint8_t flags = in.byte();
  const int version = in.byte();
  std::array<std::string, kLanes> gains;
  for (auto& g : gains) g = in.text(24);
  const std::string voa = in.text(24);

  for (const auto& g : gains) {
    checkStepsEntry(g);
    checkVoaEntry(g);
  }
  checkStepsEntry(voa);
  checkVoaEntry(voa);

  Parameters p;
  p.Add_Parameter(keys::Interupts, true);
  p.Add_Parameter(keys::ICRclass, (flags & 1) ? 40 : 20);
  p.Add_Parameter(keys::ICRversion, version);
  StreamLink board(in);
  Measurementlog series(p, lorvex::fuzzing::scratchFolder(), [](const std::string&) {});
  Measurements measurements(board, p, series);
  Shown view;
  session::IcrLogic logic(board, p, measurements, view.sink());
  require(logic.pass(true), "a pass runs while enabled");

  static const std::regex milliamps(R"(\d+\.\d{3} mA)"), tiaFormat(R"(\d+\.\d mA)"), volts(R"(\d+\.\d{2} V)");
  for (const auto& row : view.pd) {
    require(std::regex_match(row.reading, milliamps), "a photodiode reading is \"%.3f mA\"");
    require(
        row.comment.empty() || row.comment == session::kPdOverflowText || row.comment == session::kNotEnoughLightText,
        "a range comment is one of two");
  }
  for (const auto& t : view.tia) require(std::regex_match(t, tiaFormat), "a TIA current is \"%.1f mA\"");
  if (!view.voaReading.empty()) require(std::regex_match(view.voaReading, volts), "the VOA reading is \"%.2f V\"");
  // The entries' texts as the read-backs left them; one still there is unedited.
  std::array<std::optional<std::string>, kLanes> readBack;
  for (int lane = 0; lane < kLanes; ++lane) {
    // The entry shows the last gain read-back that brought a number.
    std::optional<long> last;
    for (const auto& q : board.to(REG_IcrGain, lane * ICR_CHANNEL_STEP, 0))
      if (q.reply.isNumber()) last = q.reply.number();
    const std::string& entry = view.gainEntry[static_cast<std::size_t>(lane)];
    if (!last) continue;
    require(entry == session::icrVoltsText(*last), "the gain entry shows the read-back");
    readBack[static_cast<std::size_t>(lane)] = entry;
  }
  const auto unedited = [&](int lane) {
    return readBack[static_cast<std::size_t>(lane)] == gains[static_cast<std::size_t>(lane)];
  };

  // "Set" with the entries: exactly the lanes taken are written, with their lane and value.
  board.log.clear();
  logic.setgain(gains);
  for (int lane = 0; lane < kLanes; ++lane) {
    const std::string& g = gains[static_cast<std::size_t>(lane)];
    const auto v = session::icrStepsEntry(g);
    require(view.gainValid[static_cast<std::size_t>(lane)] == (blank(g) || unedited(lane) || v.has_value()),
            "refused entries are marked");
  }
  for (const auto& q : board.log) {
    if (!q.rw) continue;
    require(q.reg == REG_IcrGain, "gain Set writes only gains");
    const int lane = q.data / ICR_CHANNEL_STEP;
    require(lane >= 0 && lane < kLanes, "a gain write names a lane");
    const std::string& g = gains[static_cast<std::size_t>(lane)];
    require(!blank(g) && session::icrStepsEntry(g) == q.data % ICR_CHANNEL_STEP, "a gain write carries the entry");
    require(!unedited(lane), "an entry still holding its read-back writes nothing");
  }
  board.log.clear();
  const bool voaUnedited = view.voaEntry == voa;
  logic.setVOA(voa);
  require(view.voaValid == (blank(voa) || voaUnedited || session::icrVoaEntry(voa).has_value()),
          "a refused VOA entry is marked");
  for (const auto& q : board.log) {
    if (!q.rw) continue;
    require(q.reg == REG_IcrVoa && session::icrVoaEntry(voa) == q.data, "a VOA write carries the entry");
    require(!voaUnedited, "a VOA entry still holding its read-back writes nothing");
  }
  return 0;
}
