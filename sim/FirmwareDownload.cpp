/*
 * Models the laser's side of a firmware download as a state machine. dlConfig() moves it from
 * Receiving through Received and Checking to a run, while ear() collects the image words in
 * received_. Only advance() turns Checking into Checked, so it must be called with the current
 * time before a run or dlStatus() can see the finished check. A configured fault makes one chosen
 * step misbehave.
 */
#include "FirmwareDownload.h"

#include "RayImage.h"
#include "RegisterDevice.h"
#include "link/NumberText.h"

namespace sim {

using namespace download;

std::optional<DownloadFault> parseDownloadFault(std::string_view text) {
  struct Name {
    std::string_view name;
    DownloadStep step;
  };
  static constexpr Name kNames[] = {
      {"none", DownloadStep::None},         {"abort", DownloadStep::Abort},     {"init-write", DownloadStep::InitWrite},
      {"ear", DownloadStep::Ear},           {"done", DownloadStep::Done},       {"init-check", DownloadStep::InitCheck},
      {"dlstatus", DownloadStep::DlStatus}, {"pending", DownloadStep::Pending},
  };
  for (const Name& n : kNames)
    if (text == n.name) return DownloadFault{n.step, 0};
  // The number counts words, so "silent-after:100" gives a fault with silentAfter = 100; a
  // negative count is refused.
  constexpr std::string_view kSilent = "silent-after:";
  if (!text.starts_with(kSilent)) return std::nullopt;
  const auto n = lorvex::numtext::parseFromCharsInt(text.substr(kSilent.size()), 10);
  if (!n || *n < 0) return std::nullopt;
  return DownloadFault{DownloadStep::SilentAfter, static_cast<std::size_t>(*n)};
}

FirmwareDownload::FirmwareDownload(DownloadTiming timing, DownloadFault fault) : timing_(timing), fault_(fault) {}

// The download's state and words stay, so a fault can be set midway.
void FirmwareDownload::setFault(DownloadFault fault) {
  fault_ = fault;
  silent_ = false;
}

void FirmwareDownload::restart(DownloadState state) {
  state_ = state;
  received_.clear();
  checkValid_ = false;
}

void FirmwareDownload::advance(TimePoint now) {
  if (state_ == DownloadState::Checking && now >= checkEnds_) state_ = DownloadState::Checked;
}

FirmwareDownload::Reply FirmwareDownload::dlConfig(std::uint16_t value, TimePoint now) {
  const auto refused = [&](DownloadStep step) { return fault_.step == step; };
  Reply xe{kStatusXE};
  switch (value) {
    // Abort and init-write are accepted in any state and discard the words so far; the later steps
    // insist on their order.
    case kAbort:
      if (refused(DownloadStep::Abort)) return xe;
      restart(DownloadState::Idle);
      return {};
    case kInitWrite:
      if (refused(DownloadStep::InitWrite)) return xe;
      restart(DownloadState::Receiving);
      return {};
    case kDone:
      if (refused(DownloadStep::Done) || state_ != DownloadState::Receiving) return xe;
      state_ = DownloadState::Received;
      return {};
    case kInitCheck:
      if (refused(DownloadStep::InitCheck) || state_ != DownloadState::Received) return xe;
      state_ = DownloadState::Checking;
      checkEnds_ = now + timing_.initCheckTime;
      // The verdict is settled here but stays hidden until the state is Checked. The DlStatus
      // fault makes it false, which blocks the run as well.
      checkValid_ = !refused(DownloadStep::DlStatus) && rayWordsValid(received_);
      return Reply{kStatusCP};
    case kRun:
      if (state_ != DownloadState::Checked || !checkValid_) return xe;
      ++runs_;
      // Copied before restart() empties received_. The return to Idle means another run needs a
      // whole new download.
      lastImage_ = received_;
      restart(DownloadState::Idle);
      return {};
    default:
      return xe;
  }
}

FirmwareDownload::Reply FirmwareDownload::ear(std::uint16_t word, TimePoint now) {
  if (state_ != DownloadState::Receiving) return Reply{kStatusXE};
  // With silentAfter = 100 the first 100 words are stored and the 101st goes unanswered and
  // unstored; with 0 the very first does.
  if (fault_.step == DownloadStep::SilentAfter && received_.size() >= fault_.silentAfter) {
    silent_ = true;
    return Reply{kStatusOk, std::nullopt, true};
  }
  if (fault_.step == DownloadStep::Ear) return Reply{kStatusXE};
  received_.push_back(word);
  // With earCpEvery = 4, words 4, 8, 12 answer CP, though they are already stored. Zero or less
  // turns this off and also keeps the modulo from dividing by zero.
  if (timing_.earCpEvery <= 0 || received_.size() % static_cast<std::size_t>(timing_.earCpEvery) != 0) return {};
  // Storing this word takes a while: the laser answers CP until it is done.
  return Reply{kStatusCP, now + timing_.earCpTime};
}

std::uint16_t FirmwareDownload::dlStatus() const {
  return state_ == DownloadState::Checked && checkValid_ ? kImageValid : 0;
}

std::uint16_t FirmwareDownload::pendingFlags(TimePoint now) const {
  // Comparing the time as well lets the flag drop at checkEnds_ even if advance() has not run yet.
  // The Pending fault holds it up in every state.
  const bool checking = state_ == DownloadState::Checking && now < checkEnds_;
  return checking || fault_.step == DownloadStep::Pending ? kPendingFlag : 0;
}

}  // namespace sim
