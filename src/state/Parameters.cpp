/*
 * Holds the named values in one table behind a mutex. Writing, reading and watching pass the name
 * through normaliseKey first, so "Serial" and "SERIAL" meet in one entry. A write runs the key's
 * watcher, if there is one, after releasing the lock.
 */
#include "state/Parameters.h"

#include <algorithm>

#include "state/ParameterKeys.h"

namespace lorvex {

Parameters::Parameters() {
  // The text device's limits read as numbers before any such device is identified.
  Add_Parameter(keys::WavelengthMAX, 0);
  Add_Parameter(keys::WavelengthMIN, 0);
  Add_Parameter(keys::PowerMIN, 0);
  Add_Parameter(keys::PowerMAX, 0);
}

std::string Parameters::normaliseKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

void Parameters::Add_Parameter(std::string_view name, Value value) {
  if (value.isText()) {
    // Only U+0020 goes; tabs and line ends stay.
    std::string t = value.text();
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    value = Value(std::move(t));
  }
  std::string key = normaliseKey(name);
  std::function<void()> watcher;
  {
    std::lock_guard lock(mutex_);
    if (!watchers_.empty()) {
      const auto it = watchers_.find(key);
      // Copied, because once the lock is released another thread may replace or erase the entry.
      // The lookup must also come before key is moved from below.
      if (it != watchers_.end()) watcher = it->second;
    }
    table_[std::move(key)] = std::move(value);
  }
  // The mutex is not recursive, so a watcher that reads the store must not run inside the block
  // above.
  if (watcher) watcher();
}

void Parameters::onWrite(std::string_view name, std::function<void()> watcher) {
  std::string key = normaliseKey(name);
  std::lock_guard lock(mutex_);
  if (watcher) watchers_[std::move(key)] = std::move(watcher);
  else watchers_.erase(key);
}

Value Parameters::Get_Parameter(std::string_view name) const {
  const std::string key = normaliseKey(name);
  std::lock_guard lock(mutex_);
  const auto it = table_.find(key);
  return it == table_.end() ? Value() : it->second;
}

}  // namespace lorvex
