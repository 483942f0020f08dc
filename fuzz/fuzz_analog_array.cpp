// Fuzzes the analog array tab's readings of the array's replies and of the operator's
// target entries. Input: the channel count, a channel, a power entry and an
// absorption entry (each a length byte and its text), eight bytes of a power in dBm,
// then the array's answers (see StreamLink).
//
// Properties: an entry taken is a word in the register's range, the hundredths below
// what was typed, and the text the tab shows for that word reads back as the same
// word; a target read back unedited re-enters as the word the array holds; power
// labels keep their sign column and value; the plot window holds the channel picked;
// and "Update" writes exactly the entry taken, to the channel selected just before.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "link/ITLAConstants.h"
#include "measurement/Measurementlog.h"
#include "measurement/Measurements.h"
#include "session/AnalogArrayLogic.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/support_routines.h"

#include "FuzzSupport.h"

namespace {

using lorvex::fuzzing::Bytes;
using lorvex::fuzzing::require;
using lorvex::fuzzing::StreamLink;
using lorvex::fuzzing::typed;
namespace session = lorvex::session;
using session::AaMode;
using session::AaTarget;

// `lowest`..`highest` in hundredths; `signedWord` reads the word as two's complement.
void checkEntry(const std::string& text, session::AaTargetWord (*entry)(std::string_view), std::string (*shown)(long),
                long lowest, long highest, bool signedWord) {
  const auto w = entry(text);
  const auto x = typed(text);
  require((w.status == AaTarget::NotANumber) == !x.has_value(), "refused as no number exactly when it is none");
  if (w.status == AaTarget::OutOfRange) {
    require(*x < lowest / 100.0 + 1e-9 || *x > highest / 100.0 - 1e-9, "a target in range is taken");
    return;
  }
  if (w.status != AaTarget::Ok) return;
  require(w.word >= 0 && w.word <= 65535, "a target is a word");
  const long hundredths = signedWord ? lorvex::toSigned16(w.word) : w.word;
  require(hundredths >= lowest && hundredths <= highest, "a target in the register's range");
  require(*x >= hundredths / 100.0 - 1e-9 && *x < (hundredths + 1) / 100.0 + 1e-9, "the hundredths below the entry");
  const auto again = entry(shown(w.word));
  require(again.status == AaTarget::Ok && again.word == w.word, "the shown target reads back as the same word");
}

void checkPowerText(double dBm) {
  const std::string text = session::aaPowerText(dBm);
  require(text.size() >= 12, "a power label fills its twelve columns");
  require(text[0] == (dBm < 0 ? '-' : '+'), "the sign stands in the first column");
  // Sized to the text: a huge reading has hundreds of digits, and the label keeps them all.
  const int n = std::snprintf(nullptr, 0, "%.2f dBm", std::fabs(dBm));
  std::string plain(static_cast<std::size_t>(n), '\0');
  std::snprintf(plain.data(), plain.size() + 1, "%.2f dBm", std::fabs(dBm));
  const auto digits = text.find_first_not_of(' ', 1);
  require(digits != std::string::npos && text.substr(digits) == plain, "the label holds the value");
}

// What the reports said of the slots' modes and entries.
struct Shown {
  std::optional<std::pair<int, AaMode>> lastMode;
  std::vector<std::pair<int, bool>> marks;

  session::AnalogArrayLogic::Sink sink() {
    return [this](const session::AnalogArrayReport& r) {
      for (int ch = 0; ch < session::kAaSlots; ++ch) {
        const session::AaSlotReport& slot = r.rows[static_cast<std::size_t>(ch)];
        if (slot.mode) lastMode = {ch, *slot.mode};
        if (slot.targetValid) marks.emplace_back(ch, *slot.targetValid);
      }
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lorvex;
  Bytes in(data, size);
  const int channels = static_cast<int>(in.byte() % 30) - 2;
  const int ch = static_cast<int>(in.byte() % 30) - 2;
  const std::string power = in.text(32), absorption = in.text(32);
  std::uint8_t raw[8];
  for (auto& b : raw) b = in.byte();
  double dBm;
  std::memcpy(&dBm, raw, sizeof dBm);

  checkEntry(power, session::aaPowerTargetWord, session::aaPowerTargetText, -32768, 32767, true);
  checkEntry(absorption, session::aaAbsorptionWord, session::aaAbsorptionText, 0, 65535, false);
  checkEntry(absorption, session::aaPowerTargetWord, session::aaPowerTargetText, -32768, 32767, true);
  checkEntry(power, session::aaAbsorptionWord, session::aaAbsorptionText, 0, 65535, false);
  checkPowerText(dBm);

  Parameters p;
  p.Add_Parameter(keys::AAChannels, channels);
  p.Add_Parameter(keys::AAVOA, true);
  const int shown = session::aaChannels(p);
  require(shown >= 0 && shown <= session::kAaSlots, "the channels fit the slots");
  for (int sel = 0; sel < shown; ++sel) {
    const auto config = session::aaPlotConfig(sel, shown);
    require(config.selected == sel && config.first >= 0 && config.first <= sel &&
                sel < config.first + session::kAaPlotWindow,
            "the plot window holds the channel picked");
    require(shown < session::kAaPlotWindow || config.first + session::kAaPlotWindow <= shown,
            "the plot window stays within the array");
  }

  StreamLink array(in);
  Measurementlog series(p, lorvex::fuzzing::scratchFolder(), [](const std::string&) {});
  Measurements measurements(array, p, series);
  Shown view;
  session::AnalogArrayLogic logic(array, p, measurements, view.sink(), [] { return true; });
  require(logic.pass(true), "a pass runs while enabled");
  // Each target read back, entered unedited, writes the word the array holds.
  for (const auto& q : array.log) {
    if (q.rw || !q.reply.isNumber() || q.reply.number() > 65535) continue;
    const long word = q.reply.number();
    if (q.reg == REG_AaPowerTarget) {
      const auto again = session::aaPowerTargetWord(session::aaPowerTargetText(word));
      require(again.status == AaTarget::Ok && again.word == word, "a power target read back re-enters as itself");
    } else if (q.reg == REG_AaAbsorption) {
      const auto again = session::aaAbsorptionWord(session::aaAbsorptionText(word));
      require(again.status == AaTarget::Ok && again.word == word, "an absorption read back re-enters as itself");
    }
  }

  array.log.clear();
  view.lastMode.reset();
  logic.update_value(ch, power, absorption);
  if (ch < 0 || ch >= shown) {
    require(array.log.empty(), "no request for a channel the array lacks");
    return 0;
  }
  int selected = -1;
  for (const auto& q : array.log) {
    if (!q.rw) continue;
    if (q.reg == REG_Channel) {
      selected = q.data;
      continue;
    }
    require(selected == ch, "a target goes to the channel selected");
    require(view.lastMode.has_value(), "a target is written in a mode the array reported");
    const bool powerMode = view.lastMode->second == AaMode::Power;
    require(q.reg == (powerMode ? REG_AaPowerTarget : REG_AaAbsorption), "the target register of the mode");
    const auto w = powerMode ? session::aaPowerTargetWord(power) : session::aaAbsorptionWord(absorption);
    require(w.status == AaTarget::Ok && w.word == q.data, "the word written is the entry's");
  }
  return 0;
}
