// A credential that is fetched when needed, once for all who need it at that moment, and again before it lapses.
#pragma once

#include "core/service.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace Cloud {

template <class Value>
class Expiring {
public:
  struct Lease {
    Value value;
    std::chrono::seconds lifetime = std::chrono::days(365);
  };

  /// At most one `fetch` runs at a time, so it may keep state of its own, such as a rotating refresh token.
  Value get(const Stop &stop, const std::function<Lease()> &fetch) {
    std::unique_lock lock(mutex_);
    if (!fetched_.wait(lock, stop, [this] { return !fetching_; })) throw cancelledError();
    if (value_ && WallClock::now() < renewAt_) return *value_;

    const Lease lease = [&] {
      const Turn turn(*this, lock);
      return fetch();
    }();
    const auto lifetime = std::min<std::chrono::seconds>(lease.lifetime, std::chrono::days(365));
    renewAt_ = WallClock::now() + lifetime - std::min(lifetime / 2, kMargin);
    return *(value_ = lease.value);
  }

  /// After the service has refused `stale`. A newer value that another caller has fetched meanwhile stays.
  void discard(const Value &stale) {
    const std::lock_guard lock(mutex_);
    if (value_ == stale) value_.reset();
  }

private:
  /// Credentials lapse while the machine sleeps, when the monotonic clock stands still.
  using WallClock = std::chrono::system_clock;
  static constexpr std::chrono::seconds kMargin{120};

  /// Keeps the other callers waiting, without the lock, so that they can be stopped.
  struct Turn {
    Turn(Expiring &owner, std::unique_lock<std::mutex> &lock) : owner(owner), lock(lock) {
      owner.fetching_ = true;
      lock.unlock();
    }
    ~Turn() {
      lock.lock();
      owner.fetching_ = false;
      owner.fetched_.notify_all();
    }

    Expiring &owner;
    std::unique_lock<std::mutex> &lock;
  };

  std::mutex mutex_;
  std::condition_variable_any fetched_;
  bool fetching_ = false;
  std::optional<Value> value_;
  WallClock::time_point renewAt_;
};

} // namespace Cloud
