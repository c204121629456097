// Connections that nobody is using, kept for the next request.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Cloud {

template <class Connection>
class IdlePool {
public:
  /// The one most recently put back under `key`, or null.
  std::unique_ptr<Connection> take(const std::string &key = "") {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(idle_.begin(), idle_.end(), [&](const Idle &idle) { return idle.key == key; });
    if (found == idle_.end()) return nullptr;
    auto connection = std::move(found->connection);
    idle_.erase(found);
    return connection;
  }

  /// A full pool closes its oldest.
  void put(std::unique_ptr<Connection> connection, const std::string &key = "") {
    std::unique_ptr<Connection> closedAfterUnlocking;
    const std::lock_guard lock(mutex_);
    if (idle_.size() == kCapacity) {
      closedAfterUnlocking = std::move(idle_.back().connection);
      idle_.pop_back();
    }
    idle_.insert(idle_.begin(), {key, std::move(connection)});
  }

private:
  static constexpr size_t kCapacity = 8;

  struct Idle {
    std::string key;
    std::unique_ptr<Connection> connection;
  };

  std::mutex mutex_;
  std::vector<Idle> idle_;
};

} // namespace Cloud
