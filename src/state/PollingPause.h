#pragma once
// DoNotTest as a count of holds. Each activity that owns the link for a while (a raw
// register command, a firmware download, a Silk Jump calibration) takes a hold for as
// long as it runs; the flag is true while at least one hold is out. Giving back "the
// value found at the start" cannot compose: an activity that ends inside another's
// hold would write back a pause that nobody holds any more.
//
// One per parameter store, wired once (CoreContext): it is the only writer of the key.

#include <mutex>

namespace lorvex {

class Parameters;

class PollingPause {
 public:
  explicit PollingPause(Parameters& parameters);
  PollingPause(const PollingPause&) = delete;
  PollingPause& operator=(const PollingPause&) = delete;

  // A taken hold; given back when it goes (or by release()), also when an exception
  // leaves the scope. An empty Hold holds nothing.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    void release();
    bool held() const { return owner_ != nullptr; }

   private:
    friend class PollingPause;
    explicit Hold(PollingPause* owner) : owner_(owner) {}
    PollingPause* owner_ = nullptr;
  };

  [[nodiscard]] Hold hold();

  // The polling waits for the first connection (the graph tab asks so when it is
  // built); a connect that has its measurements lifts that wait. Neither touches the
  // holds: a press or a download that spans a connect keeps the polling paused until it
  // gives its hold back, and no hold can be lost or counted twice by a reconnect.
  void pauseUntilConnected();
  void connected();

  int holds() const;

 private:
  void giveBack();
  void publish();  // under mutex_

  Parameters& parameters_;
  mutable std::mutex mutex_;
  int holds_ = 0;
  bool untilConnected_ = false;
};

}  // namespace lorvex
