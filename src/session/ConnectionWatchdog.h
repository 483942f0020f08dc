#pragma once
// The watchdog "Connection-check": every period it copies the activity message to
// the view, counts the connection time, ends a connection whose device stopped
// answering (more than 5 failed requests in a row) or whose port went, and follows
// the machine's ports while nothing is connected.

#include <chrono>
#include <functional>

namespace lorvex {
class WorkerGroup;
}

namespace lorvex::session {

struct CoreContext;
class ConnectSequence;
class ConnectionView;

class ConnectionWatchdog {
 public:
  struct Timing {
    std::chrono::milliseconds start{2000};
    std::chrono::milliseconds period{2000};
  };

  // `followPorts` runs on every pass while nothing is connected.
  ConnectionWatchdog(CoreContext& ctx, ConnectSequence& sequence, ConnectionView& view, WorkerGroup& workers,
                     std::function<void()> followPorts, Timing timing);
  ConnectionWatchdog(const ConnectionWatchdog&) = delete;
  ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

  // Starts check_connection on the thread "Connection-check" after the start delay.
  void start();
  // The loop: a pass every period until SHUTDOWN or the workers' stop.
  void check_connection();
  // One pass; true when it ended the connection.
  bool pass();

 private:
  bool shuttingDown() const;
  // Waits `duration`; false when the loop is to end.
  bool pause(std::chrono::milliseconds duration);

  CoreContext& ctx_;
  ConnectSequence& sequence_;
  ConnectionView& view_;
  WorkerGroup& workers_;
  std::function<void()> followPorts_;
  Timing timing_;
};

}  // namespace lorvex::session
