#pragma once
// The write lock: at most one holder, a client or the window ("local"). While someone
// holds it, only the holder's writes go through; queries stay open to everyone. Nobody
// holds it at first, and then every client may write. Shared by the clients' threads.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace lorvex::remote {

class WriteLock {
 public:
  // The window's id; clients are numbered from 1.
  static constexpr std::uint64_t kLocal = 0;

  struct Holder {
    std::uint64_t id = kLocal;
    std::string name;  // a client's address, or "local"
  };

  // Takes the lock for `id` when it is free or already `id`'s; true when `id` holds it then.
  bool request(std::uint64_t id, const std::string& name);
  // Gives it back; false when `id` did not hold it. A client that leaves gives it back.
  bool release(std::uint64_t id);
  // The window's "Local": the window takes the lock, whoever held it.
  void takeLocal();

  std::optional<Holder> holder() const;
  // Whether a write of `id` may go through now.
  bool mayWrite(std::uint64_t id) const;

  // Called after every change of holder, outside the lock, from the thread that made it
  // (a client's, or the window's); set before any client comes.
  void onChange(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void changed() const {
    if (listener_) listener_();
  }

  mutable std::mutex mutex_;
  std::optional<Holder> holder_;
  std::function<void()> listener_;
};

}  // namespace lorvex::remote
