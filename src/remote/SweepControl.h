#pragma once
// The remote control's sweep: the settings its clients give (:SOUR:WAV:SWE:MODE, STARt,
// STOP, STEP, DWELl, CYCLes, REPeat, READings), the one sweep that runs at a time on a
// thread of its own (session/SweepEngine.h, its transactions marked "sweep:<client>"),
// and the steps it logged, which each client reads once (:READ:DATA?). One per running
// server, shared by its clients as an instrument's sweep is; thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remote/CommandTable.h"
#include "remote/ConsoleAccess.h"
#include "session/SweepEngine.h"
#include "session/SweepPlan.h"
#include "state/WorkerGroup.h"

namespace lorvex::remote {

class SweepControl {
 public:
  struct Settings {
    session::sweep::Mode mode = session::sweep::Mode::FineTune;
    // In the engine's unit for the mode (GHz, dBm, a channel number); none until given.
    std::optional<double> start = std::nullopt, stop = std::nullopt, step = std::nullopt;
    std::chrono::milliseconds dwell{0};
    int cycles = 1;
    bool twoWay = false;
    std::vector<std::string> readings = {};  // none: the laser's set without NOP
  };

  // `access` outlives it.
  explicit SweepControl(const ConsoleAccess& access);
  // Stops a running sweep (after its step in flight) and waits for its thread.
  ~SweepControl();
  SweepControl(const SweepControl&) = delete;
  SweepControl& operator=(const SweepControl&) = delete;

  Settings settings() const;
  // Applies `edit` unless a sweep runs; false then (a sweep's settings stay as it started).
  bool change(const std::function<void(Settings&)>& edit);

  // Checks the settings against the laser (its limits, the mode's rule for the output)
  // and starts the sweep; the error when it does not start. `client` marks its
  // transactions. The client's thread returns at once; the sweep runs on its own.
  Outcome start(const std::string& client);
  // After the step in flight; nothing when none runs.
  void stop();
  bool running() const;
  // The running or the last sweep's; done 0 of 0 before the first.
  session::sweep::Progress progress() const;
  // How the last sweep ended ("sweep done: 51 steps"); empty while none has ended.
  std::string lastMessage() const;

  // The steps of the current or last sweep that `client` has not read yet, at most
  // `most`, oldest first; they count as read then.
  std::vector<session::sweep::Step> unread(std::uint64_t client, std::size_t most);
  // The last started sweep's plan (its mode and readings name :READ:DATA?'s fields).
  std::optional<session::sweep::Plan> plan() const;

 private:
  const ConsoleAccess& access_;
  mutable std::mutex mutex_;  // everything below but the workers
  Settings settings_;
  std::shared_ptr<session::sweep::Engine> engine_;
  bool running_ = false;
  std::optional<session::sweep::Plan> plan_;
  std::vector<session::sweep::Step> steps_;
  std::map<std::uint64_t, std::size_t> readTo_;  // per client: the steps it has read
  session::sweep::Progress progress_;
  std::string message_;
  WorkerGroup workers_;  // last: its threads end before the rest goes
};

}  // namespace lorvex::remote
