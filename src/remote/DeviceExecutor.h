#pragma once
// Where the device actions of remote commands run. Every client's commands come on
// that client's thread; each row marked `device` hands its handler to the executor,
// which runs it to its end while the client's thread waits. The console's binding
// passes the actions to the link's one request queue, so clients and the window take
// turns on the wire; tests put in a fake that counts or serialises.

#include <functional>

namespace lorvex::remote {

class DeviceExecutor {
 public:
  virtual ~DeviceExecutor() = default;
  // Runs `action` and returns once it has ended. May be called from several threads at once.
  virtual void run(const std::function<void()>& action) = 0;
};

// Runs the action on the calling thread: for handlers that serialise on their own.
class InlineExecutor final : public DeviceExecutor {
 public:
  void run(const std::function<void()>& action) override { action(); }
};

}  // namespace lorvex::remote
