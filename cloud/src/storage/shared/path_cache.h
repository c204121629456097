// What a drive said about a path a moment ago, such as its id or its download link.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Cloud {

template <class Value>
class PathCache {
public:
  std::optional<Value> find(const std::string &path) const {
    const std::lock_guard lock(mutex_);
    const auto found = items_.find(path);
    if (found == items_.end() || std::chrono::abs(WallClock::now() - found->second.learnt) > kLifetime) return {};
    return found->second.value;
  }

  /// Gives the value back.
  Value put(const std::string &path, Value value) {
    const std::lock_guard lock(mutex_);
    items_[path] = {value, WallClock::now()};
    if (items_.size() > kCapacity)
      items_.erase(std::ranges::min_element(items_, {}, [](const auto &item) { return item.second.learnt; }));
    return value;
  }

  void forget(const std::string &path) {
    const std::lock_guard lock(mutex_);
    items_.erase(path);
  }

private:
  /// A drive changes while this machine sleeps, too.
  using WallClock = std::chrono::system_clock;
  /// Enough for a player's burst of seeks, and soon over when a file has been moved or replaced.
  static constexpr std::chrono::seconds kLifetime{60};
  static constexpr size_t kCapacity = 256;

  struct Item {
    Value value;
    WallClock::time_point learnt;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
};

} // namespace Cloud
