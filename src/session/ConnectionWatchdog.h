#pragma once
// The watchdog "Connection-check": every period it reports the activity message and
// the connection time, ends a connection whose device stopped answering (more than 5
// failed requests in a row) or whose port went, and follows the machine's ports while
// nothing is connected.

#include <chrono>
#include <functional>

#include "session/ConnectionReport.h"
#include "session/ReportSink.h"

namespace lorvex {
class WorkerGroup;
}

namespace lorvex::session {

struct CoreContext;
class ConnectSequence;

class ConnectionWatchdog {
 public:
  struct Timing {
    std::chrono::milliseconds start{2000};
    std::chrono::milliseconds period{2000};
  };

  // `followPorts` runs on every pass while nothing is connected; each pass's changes go
  // to `report`.
  ConnectionWatchdog(CoreContext& ctx, ConnectSequence& sequence, ReportSink<ConnectionReport> report,
                     WorkerGroup& workers, std::function<void()> followPorts, Timing timing);
  ConnectionWatchdog(const ConnectionWatchdog&) = delete;
  ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

  // Starts the loop check_connection on the thread "Connection-check": after the start
  // delay a pass every period until SHUTDOWN or the workers' stop (the workers' ending).
  void start();
  // One pass; true when it ended the connection.
  bool pass();

 private:
  CoreContext& ctx_;
  ConnectSequence& sequence_;
  ReportSink<ConnectionReport> report_;
  WorkerGroup& workers_;
  std::function<void()> followPorts_;
  Timing timing_;
};

}  // namespace lorvex::session
