/*
 * Computes what one pass shows on the Silk Jump tab and carries out calibrate, stop, download and
 * jump as register traffic. A pass fills a SilkJumpScreen from the table in the store, then from
 * fresh reads of the laser; the actions write registers and report through the view. Both sides
 * meet in the store: calibrate and download empty SilkJump_Count first, so a pass blanks the table
 * and hides the jump row until a count is there again.
 */
#include "session/SilkJumpLogic.h"

#include <cstdio>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "session/ReplyText.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/SilkJump.h"
#include "state/WorkerGroup.h"

namespace lorvex::session {

namespace {

using V = Visibility;

constexpr int kMaxChannel = 0x3FFF;  // what 0x4000 + n leaves for n
constexpr int kMaxCount = 0x7FFF;    // what REG_Sjumpcal's index bits hold
constexpr int kOutputOn = 8;         // REG_Resena
constexpr int kHushMode = 2;         // REG_Mode

// The bounds are checked before the narrowing to int, so a huge entry is refused and not cut to a
// wrong channel.
std::optional<int> inRange(std::string_view text, long long low, long long high) {
  const auto n = wholeEntry(text);
  if (!n || *n < low || *n > high) return std::nullopt;
  return static_cast<int>(*n);
}

std::string printf1(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// silkJumpTable compares this text with the label to decide on a redraw, so it must not contain
// "unknown", which would redraw every time.
std::string countText(double count) { return printf1("Verified number of channels %.0f", count); }

}  // namespace

std::optional<long long> wholeEntry(std::string_view text) { return numtext::parseWholeInBlanks(text); }
std::optional<int> channelCountEntry(std::string_view text) { return inRange(text, 1, kMaxCount); }
std::optional<int> startChannelEntry(std::string_view text) { return inRange(text, 0, kMaxChannel); }
std::optional<int> jumpChannelEntry(std::string_view text) { return inRange(text, 0, kMaxChannel); }

// The low 15 bits are a channel index from 0: a read of 0x8004 with 20 channels gives "Calibrating
// channel 5 / 20".
std::string calibrationProgress(long calibrateRead, int channels) {
  return "Calibrating channel " + std::to_string((calibrateRead & 0x7FFF) + 1) + " / " + std::to_string(channels);
}

SilkJumpScreen silkJumpTable(const Parameters& parameters, const SilkJumpShown& shown) {
  SilkJumpScreen s;
  const std::optional<double> count = parameters.Get_Parameter(keys::SilkJump_Count).asNumber();
  // Ten empty rows blank the table, where no value would leave old channels standing. The status
  // is not touched, so the text of a running action stays.
  if (!count) {
    s.startRow = V::Hidden;
    s.rows.emplace();
    return s;
  }
  if (*count > kSilkJumpRows) s.startRow = V::Shown;
  const std::optional<int> start = startChannelEntry(shown.startEntry);
  if (!start) return s;
  const std::string status = countText(*count);
  const bool redraw = shown.status.find("unknown") != std::string::npos ||
                      shown.firstChannel != "channel " + std::to_string(*start) || shown.status != status;
  if (!redraw) return s;
  s.status = status;
  auto& rows = s.rows.emplace();
  // Rows stop at the count: start 15 with count 20 fills channels 15 to 19 and leaves the other
  // five rows blank.
  for (int i = 0; i < kSilkJumpRows && *start + i < *count; ++i) {
    const long long n = *start + i;
    rows[static_cast<std::size_t>(i)].channel = "channel " + std::to_string(n);
    // Stored before the count that covers it grew, so present; blank if not.
    if (const auto f = parameters.Get_Parameter(silkJumpFrequencyKey(n)).asNumber())
      rows[static_cast<std::size_t>(i)].frequency = printf1("%.6f", *f);
  }
  return s;
}

void silkJumpButtons(SilkJumpScreen& screen, const std::optional<double>& count, std::optional<long> resena,
                     std::optional<long> mode, std::optional<long> resenaAgain) {
  // An empty optional is unequal to any number, so a failed read hides its row without a test of
  // its own.
  screen.jumpRow = count && resena == kOutputOn && mode == kHushMode && *count > 0 ? V::Shown : V::Hidden;
  screen.calibrationRow = resenaAgain == 0 ? V::Shown : V::Hidden;
}

SilkJumpScreen silkJumpPass(RegisterLink& itla, const Parameters& parameters, const SilkJumpShown& shown) {
  if (!parameters.Get_Parameter(keys::Connected).isTrue() || !parameters.Get_Parameter(keys::Interupts).isTrue())
    return {};
  SilkJumpScreen screen = silkJumpTable(parameters, shown);
  const std::optional<double> count = parameters.Get_Parameter(keys::SilkJump_Count).asNumber();
  std::optional<long> resena, mode;
  // Read as the loop decides: REG_Mode only after REG_Resena read 8.
  if (count) {
    resena = number(itla.ITLA(REG_Resena, 0, 0));
    if (resena == kOutputOn) mode = number(itla.ITLA(REG_Mode, 0, 0));
  }
  // REG_Resena is read again here because the first read is skipped without a count, and the
  // calibration row must still be offered then.
  silkJumpButtons(screen, count, resena, mode, number(itla.ITLA(REG_Resena, 0, 0)));
  return screen;
}

SilkJumpActions::SilkJumpActions(RegisterLink& itla, Parameters& parameters, WorkerGroup& workers, SilkJumpView& view,
                                 Timing timing)
    : itla_(itla), p_(parameters), workers_(workers), view_(view), timing_(timing) {}

bool SilkJumpActions::ending() const { return p_.Get_Parameter(keys::SHUTDOWN).isTrue() || workers_.stopped(); }

CalibrateStart SilkJumpActions::calibrate(std::string_view channelCount) {
  const std::optional<int> channels = channelCountEntry(channelCount);
  if (!channels) return CalibrateStart::NotWhole;
  // Two workers sharing the flag could start the calibration again after the first
  // ended it; one calibration at a time.
  bool idle = false;
  if (!calibrationstarted_.compare_exchange_strong(idle, true)) return CalibrateStart::AlreadyRunning;

  p_.Add_Parameter(keys::SilkJump_Count, Value());
  p_.Add_Parameter(keys::DoNotTest, true);
  view_.showStatus("Start Calibrate");
  itla_.ITLA(REG_Mode, 0, 1);
  itla_.ITLA(REG_Resena, 0, 1);
  itla_.ITLA(REG_Sjumpcal, *channels, 1);
  view_.showCalibrating(true);

  // Each return after the flag is claimed goes through here; one that did not would leave
  // DoNotTest true and refuse every later calibration. The flag is released last, so a new press
  // cannot have its DoNotTest cleared by this one.
  const auto end = [&](const char* status) {
    if (status) view_.showStatus(status);
    view_.showCalibrating(false);
    p_.Add_Parameter(keys::DoNotTest, false);
    calibrationstarted_ = false;
    return CalibrateStart::Done;
  };
  while (workers_.pause(timing_.progress) && !ending()) {
    // Without a link nothing more can be followed; the laser finishes on its own.
    if (!p_.Get_Parameter(keys::Connected).isTrue()) return end("Calibration not followed: link closed");
    const std::optional<long> v = number(itla_.ITLA(REG_Sjumpcal, 0, 0));
    // No value, the transport error 65535 and the no-response 65536 say nothing of
    // the calibration (a running one never reaches index 0x7FFF).
    if (!v || *v < 0 || *v >= kTransportError) continue;
    // The flag stays claimed during the download, so another calibration cannot empty the count
    // while the table is being filled.
    if ((*v & SJUMP_CALIBRATING) == 0) {
      view_.showStatus("Completed calibration");
      download();
      return end(nullptr);
    }
    view_.showStatus(calibrationProgress(*v, *channels));
  }
  return end(nullptr);
}

// Leaves calibrationstarted_ alone: a calibrate loop that is running goes on until REG_Sjumpcal
// reads without its running bit, then downloads as usual.
void SilkJumpActions::calibratestop() {
  view_.hideStopCalibrate();
  itla_.ITLA(REG_Sjumpcal, 0, 1);
  itla_.ITLA(REG_Mode, 0, 1);
  itla_.ITLA(REG_Resena, 0, 1);
}

void SilkJumpActions::download() {
  p_.Add_Parameter(keys::SilkJump_Count, Value());
  view_.showStatus("Downloading");
  SilkJumpOptions options;
  options.stop = [this] { return ending(); };
  SilkJumpDownload(itla_, p_, options);
  view_.showStatus("Download completed");
}

bool SilkJumpActions::jump(std::string_view channel) {
  const std::optional<int> n = jumpChannelEntry(channel);
  if (!n) return false;
  // The channel is selected first and the jump enabled by the second write: entry "5" sends
  // 0x4005, then 1.
  itla_.ITLA(REG_Sjumpenable, SJUMP_SELECT + *n, 1);
  itla_.ITLA(REG_Sjumpenable, 1, 1);
  return true;
}

}  // namespace lorvex::session
