#pragma once
// What the instrument's rows use of the console: its store (limits, identification),
// its polled values, and its link, each device action a transaction marked with the
// client. The console makes one from its core (consoleAccess); tests make one over a
// scripted link.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lorvex {
class Measurements;
class Parameters;
class RegisterLink;
class ThreadRegistry;
}  // namespace lorvex

namespace lorvex::session {
struct CoreContext;
}

namespace lorvex::remote {

struct ConsoleAccess {
  Parameters& parameters;
  Measurements& measurements;
  // The waits for the pending flags rest through it (a write of SHUTDOWN wakes it).
  ThreadRegistry& threads;
  // Requests in one transaction of the link, marked with `client`: no other caller's
  // frame goes between them. Short: the polling waits for its end.
  std::function<std::unique_ptr<RegisterLink>(const std::string& client)> transaction;
  // A register device is connected: requests can reach it.
  std::function<bool()> registerDevice;
  // After a remote write: the window's Settings tab fills itself again from the store.
  std::function<void()> changed = {};
  // Besides SHUTDOWN, what ends a wait at once (the server stops); whatever makes it
  // true wakes `threads`.
  std::function<bool()> ending = {};

  struct Timing {
    std::chrono::milliseconds pendingPoll{500};     // between NOP reads, as the Settings tab's wait
    std::chrono::milliseconds pendingLimit{60000};  // *OPC? and :OUTP ON give up after it
  } timing = {};
};

// The console's own: the router's transactions, and its link open to a register device.
// `changed` and `ending` are the host's to fill in.
ConsoleAccess consoleAccess(session::CoreContext& core);

}  // namespace lorvex::remote
