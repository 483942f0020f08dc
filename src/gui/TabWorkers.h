#pragma once
// A tab's background work: its named threads and pauses (WorkerGroup) and its
// changes to the window, which reach the GUI thread only while the tab exists.
//
// A tab declares its TabWorkers as its last member: it goes first, so the threads
// are stopped and waited for (bounded) while the tab's other members still exist,
// and a change posted by them after that is dropped.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "session/CoreContext.h"
#include "state/WorkerGroup.h"

namespace lorvex::gui {

class TabWorkers {
 public:
  // The tab's loops and rests end on the tab's stop, the console's stop or SHUTDOWN.
  explicit TabWorkers(session::CoreContext& core);
  // GUI thread. Posted changes not yet run are dropped from here on.
  ~TabWorkers() { *alive_ = false; }
  TabWorkers(const TabWorkers&) = delete;
  TabWorkers& operator=(const TabWorkers&) = delete;

  void start(const std::string& name, std::function<void()> work) { group_.start(name, std::move(work)); }
  // The tab's periodic loop (see WorkerGroup::loop).
  void loop(const std::string& name, WorkerGroup::LoopTiming timing, std::function<void()> pass, std::string farewell,
            std::function<bool()> due = {}) {
    group_.loop(name, timing, std::move(pass), std::move(farewell), std::move(due));
  }
  // The one wait of a tab's threads; false when they should end.
  bool rest(std::chrono::milliseconds duration) { return group_.rest(duration); }
  bool ending() const { return group_.ending(); }
  // Hands `change` to the GUI thread, which runs it in order unless the tab has gone.
  void post(std::function<void()> change);
  // post() as a copy that may outlive the tab, for a hook another tab's worker calls:
  // once the tab has gone, what it posts is dropped.
  using Poster = std::function<void(std::function<void()>)>;
  Poster poster() const;
  // A presenter's report sink: each value it is handed goes to the GUI thread once and
  // is applied whole there, unless the tab has gone.
  template <class Report>
  std::function<void(Report)> sink(std::function<void(const Report&)> apply) const {
    return [post = poster(), apply = std::move(apply)](Report report) {
      post([apply, report = std::move(report)] { apply(report); });
    };
  }

  bool pause(std::chrono::milliseconds duration) { return group_.pause(duration); }
  bool waitFor(std::chrono::milliseconds limit, std::chrono::milliseconds poll, const std::function<bool()>& done) {
    return group_.waitFor(limit, poll, done);
  }
  // Without polling: `done` must turn true through something that wakes the registry.
  bool waitFor(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    return group_.waitFor(limit, done);
  }
  void stop() { group_.stop(); }
  bool stopped() const { return group_.stopped(); }
  WorkerGroup& group() { return group_; }

 private:
  // Read and written on the GUI thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  WorkerGroup group_;
};

}  // namespace lorvex::gui
