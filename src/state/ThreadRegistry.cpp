#include "state/ThreadRegistry.h"

#include <algorithm>
#include <memory>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace lorvex {

void ThreadRegistry::start(const std::string& name, std::function<void()> work) {
  unsigned long long id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    living_.push_back({id, name});
  }
  std::thread([this, id, name, work = std::move(work)] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
    struct Done {
      ThreadRegistry* self;
      unsigned long long id;
      ~Done() { self->finished(id); }
    } done{this, id};
    work();
  }).detach();
}

void ThreadRegistry::finished(unsigned long long id) {
  std::lock_guard lock(mutex_);
  living_.erase(std::remove_if(living_.begin(), living_.end(), [id](const Entry& e) { return e.id == id; }),
                living_.end());
}

std::vector<std::string> ThreadRegistry::living() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& e : living_) names.push_back(e.name);
  return names;
}

}  // namespace lorvex
