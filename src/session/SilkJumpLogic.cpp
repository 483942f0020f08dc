#include "session/SilkJumpLogic.h"

#include <cstdio>

#include "link/ITLAConstants.h"
#include "link/NumberText.h"
#include "link/RegisterLink.h"
#include "session/ReplyText.h"
#include "state/Console.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/PollingPause.h"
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

const char* endReason(SilkJumpEnd end) {
  switch (end) {
    case SilkJumpEnd::NoAnswer:
      return " (no answer from the laser)";
    case SilkJumpEnd::NoLink:
      return " (no laser connected)";
    case SilkJumpEnd::Stopped:
      return " (stopped)";
    case SilkJumpEnd::Table:
    case SilkJumpEnd::Limit:
      break;
  }
  return "";
}

}  // namespace

std::string downloadEndText(const SilkJumpResult& result, std::optional<int> expected) {
  const std::string got = std::to_string(result.entries);
  if (result.end == SilkJumpEnd::Table) return "Download completed";
  if (result.end == SilkJumpEnd::Limit)
    return "Download ended at the limit of " + got + " entries; the table may hold more";
  const std::string of =
      expected ? got + " of " + std::to_string(*expected) + " entries" : got + " entries, table length not known";
  return "Download stopped early: got " + of + endReason(result.end);
}

std::optional<long long> wholeEntry(std::string_view text) { return numtext::parseWholeInBlanks(text); }
std::optional<int> channelCountEntry(std::string_view text) { return inRange(text, 1, kMaxCount); }
std::optional<int> startChannelEntry(std::string_view text) { return inRange(text, 0, kMaxChannel); }
std::optional<int> jumpChannelEntry(std::string_view text) { return inRange(text, 0, kMaxChannel); }

bool silkJumpTabShown(const Parameters& p) {
  return p.Get_Parameter(keys::SilkJumpAllowed).isTrue() &&
         numtext::upper(p.Get_Parameter(keys::Serial).toString().substr(0, 4)) == "LX70";
}

std::array<settings::RegisterWrite, 2> jumpWrites(int channel) {
  return {{{REG_Sjumpenable, SJUMP_SELECT + channel}, {REG_Sjumpenable, 1}}};
}

// The low 15 bits are a channel index from 0: a read of 0x8004 with 20 channels gives "Calibrating
// channel 5 / 20".
std::string calibrationProgress(long calibrateRead, int channels) {
  return "Calibrating channel " + std::to_string((calibrateRead & 0x7FFF) + 1) + " / " + std::to_string(channels);
}

SilkJumpScreen silkJumpTable(const Parameters& parameters, const SilkJumpShown& shown, std::string_view heldStatus) {
  SilkJumpScreen s;
  const std::optional<double> count = parameters.Get_Parameter(keys::SilkJump_Count).asNumber();
  if (!count) {
    s.startRow = V::Hidden;
    s.rows.emplace();
    return s;
  }
  if (*count > kSilkJumpRows) s.startRow = V::Shown;
  const std::optional<int> start = startChannelEntry(shown.startEntry);
  if (!start) return s;
  const std::string status = heldStatus.empty() ? countText(*count) : std::string(heldStatus);
  const bool redraw = shown.status.find("unknown") != std::string::npos ||
                      shown.firstChannel != "channel " + std::to_string(*start) || shown.status != status ||
                      (!heldStatus.empty() && shown.rowsFor != count);
  if (!redraw) return s;
  s.status = status;
  s.rowsFor = count;
  auto& rows = s.rows.emplace();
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

SilkJumpScreen silkJumpPass(RegisterLink& itla, const Parameters& parameters, const SilkJumpShown& shown,
                            std::string_view heldStatus) {
  if (!parameters.Get_Parameter(keys::Connected).isTrue() || !parameters.Get_Parameter(keys::Interupts).isTrue())
    return {};
  SilkJumpScreen screen = silkJumpTable(parameters, shown, heldStatus);
  const std::optional<double> count = parameters.Get_Parameter(keys::SilkJump_Count).asNumber();
  std::optional<long> resena, mode;
  // Read as the loop decides: REG_Mode only after REG_Resena read 8.
  if (count) {
    resena = number(itla.ITLA(REG_Resena, 0, 0));
    if (resena == kOutputOn) mode = number(itla.ITLA(REG_Mode, 0, 0));
  }
  silkJumpButtons(screen, count, resena, mode, number(itla.ITLA(REG_Resena, 0, 0)));
  return screen;
}

SilkJumpActions::SilkJumpActions(RegisterLink& itla, Parameters& parameters, PollingPause& pause, WorkerGroup& workers,
                                 ReportSink<SilkJumpScreen> report, Timing timing)
    : itla_(itla), p_(parameters), pause_(pause), workers_(workers), report_(std::move(report)), timing_(timing) {}

void SilkJumpActions::showStatus(std::string text) {
  SilkJumpScreen screen;
  screen.status = std::move(text);
  report_(std::move(screen));
}

SilkJumpScreen SilkJumpActions::calibrationButtons(bool running) {
  SilkJumpScreen screen;
  screen.stopCalibrate = running ? V::Shown : V::Hidden;
  screen.downloadAgain = running ? V::Hidden : V::Shown;
  return screen;
}

SilkJumpActions::Activity SilkJumpActions::claim(Activity activity) {
  Activity running = Activity::Idle;
  activity_.compare_exchange_strong(running, activity);
  return running;
}

void SilkJumpActions::refuse(const char* text) {
  showStatus(text);
  consoleLine(std::string("Silk Jump: ") + text);
}

std::string SilkJumpActions::heldStatus() const {
  std::lock_guard lock(heldMutex_);
  return held_;
}

// While a calibration runs no download refusal touches the held status.
void SilkJumpActions::setHeldStatus(std::string text) {
  std::lock_guard lock(heldMutex_);
  held_ = std::move(text);
}

CalibrateStart SilkJumpActions::calibrate(std::string_view channelCount) {
  const std::optional<int> channels = channelCountEntry(channelCount);
  if (!channels) return CalibrateStart::NotWhole;
  // Two workers sharing the flag could start the calibration again after the first
  // ended it; one calibration at a time, and none under a download.
  if (const Activity running = claim(Activity::Calibrating); running != Activity::Idle) {
    if (running == Activity::Downloading) {
      refuse(kDownloadRunningText);
      return CalibrateStart::DownloadRunning;
    }
    refuse(kCalibrationRunningText);
    return CalibrateStart::AlreadyRunning;
  }
  // Given back on every way out, exceptions too; the hold before the claim, so that
  // DoNotTest is false again once calibrating() reads false.
  struct Release {
    std::atomic<Activity>& activity;
    ~Release() { activity = Activity::Idle; }
  } release{activity_};
  PollingPause::Hold hold = pause_.hold();

  p_.Add_Parameter(keys::SilkJump_Count, Value());
  // A new table: the old one's length says nothing of it.
  wholeTable_ = -1;
  setHeldStatus({});
  showStatus("Start Calibrate");
  itla_.ITLA(REG_Mode, 0, 1);
  itla_.ITLA(REG_Resena, 0, 1);
  itla_.ITLA(REG_Sjumpcal, *channels, 1);
  report_(calibrationButtons(true));

  const auto end = [&](const char* status) {
    SilkJumpScreen last = calibrationButtons(false);
    if (status) last.status = status;
    report_(std::move(last));
    hold.release();
    return CalibrateStart::Done;
  };
  while (workers_.rest(timing_.progress)) {
    // Without a link nothing more can be followed; the laser finishes on its own.
    if (!p_.Get_Parameter(keys::Connected).isTrue()) return end("Calibration not followed: link closed");
    const std::optional<long> v = number(itla_.ITLA(REG_Sjumpcal, 0, 0));
    // No value, the transport error 65535 and the no-response 65536 say nothing of
    // the calibration (a running one never reaches index 0x7FFF).
    if (!v || *v < 0 || *v >= kTransportError) continue;
    if ((*v & SJUMP_CALIBRATING) == 0) {
      showStatus("Completed calibration");
      std::string held;
      downloadTable(held);
      setHeldStatus(std::move(held));
      return end(nullptr);
    }
    showStatus(calibrationProgress(*v, *channels));
  }
  return end(nullptr);
}

void SilkJumpActions::calibratestop() {
  SilkJumpScreen hideStop;
  hideStop.stopCalibrate = V::Hidden;
  report_(std::move(hideStop));
  itla_.ITLA(REG_Sjumpcal, 0, 1);
  itla_.ITLA(REG_Mode, 0, 1);
  itla_.ITLA(REG_Resena, 0, 1);
}

DownloadOutcome SilkJumpActions::download() {
  std::optional<DownloadOutcome> refused;
  {
    // Claimed and ended under the lock of the held status, so that the refusal's text
    // cannot land after the running download has put its own end in place.
    std::lock_guard lock(heldMutex_);
    const Activity running = claim(Activity::Downloading);
    if (running == Activity::Calibrating) {
      refused = DownloadOutcome::CalibrationRunning;
    } else if (running == Activity::Downloading) {
      refused = DownloadOutcome::AlreadyRunning;
      // The running download's rows keep growing under this text until it ends.
      held_ = kDownloadRunningText;
    } else {
      held_.clear();  // this download's rows show the count as they grow
    }
  }
  if (refused) {
    refuse(*refused == DownloadOutcome::CalibrationRunning ? kCalibrationRunningText : kDownloadRunningText);
    return *refused;
  }
  struct Release {
    SilkJumpActions& a;
    std::string held;
    ~Release() {
      std::lock_guard lock(a.heldMutex_);
      a.held_ = std::move(held);
      a.activity_ = Activity::Idle;
    }
  } release{*this, {}};
  return downloadTable(release.held);
}

DownloadOutcome SilkJumpActions::downloadTable(std::string& held) {
  p_.Add_Parameter(keys::SilkJump_Count, Value());
  showStatus("Downloading");
  SilkJumpOptions options;
  options.stop = [this] { return workers_.ending(); };
  const SilkJumpResult result = SilkJumpDownload(itla_, p_, options);
  const int whole = wholeTable_.load();
  const std::string text = downloadEndText(result, whole >= 0 ? std::optional<int>(whole) : std::nullopt);
  const bool completed = result.end == SilkJumpEnd::Table;
  if (completed) wholeTable_ = result.entries;
  // Kept in the count's place: a table cut short must not read as the verified one.
  held = completed ? std::string() : text;
  showStatus(text);
  return completed ? DownloadOutcome::Completed : DownloadOutcome::StoppedEarly;
}

bool SilkJumpActions::jump(std::string_view channel) {
  const std::optional<int> n = jumpChannelEntry(channel);
  if (!n) return false;
  for (const settings::RegisterWrite& w : jumpWrites(*n)) itla_.ITLA(w.reg, w.data, 1);
  return true;
}

}  // namespace lorvex::session
