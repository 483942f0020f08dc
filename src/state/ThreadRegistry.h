#pragma once
// Named background threads: loops and button workers start through here, so that
// the close protocol can list the ones still running.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lorvex {

class ThreadRegistry {
 public:
  // Starts `work` on a detached thread named `name` (a daemon: it never holds the
  // process back) and keeps the name listed until `work` returns.
  void start(const std::string& name, std::function<void()> work);
  // Names of the threads still running, in the order they started.
  std::vector<std::string> living() const;

 private:
  void finished(unsigned long long id);

  struct Entry {
    unsigned long long id;
    std::string name;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> living_;
  unsigned long long nextId_ = 1;
};

}  // namespace lorvex
