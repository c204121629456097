// Keeps what has left the tree readable for a while, because the host may have been given its handle just before.
#pragma once

#include <chrono>
#include <deque>
#include <memory>

namespace lmr {

class Retired {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kGrace{1};

  /// Also frees the objects whose time is up.
  void keep(std::shared_ptr<void> object, Clock::time_point now = Clock::now()) {
    while (!entries_.empty() && now - entries_.front().since > kGrace) entries_.pop_front();
    entries_.push_back({now, std::move(object)});
  }

private:
  struct Entry {
    Clock::time_point since;
    std::shared_ptr<void> object;
  };
  std::deque<Entry> entries_;
};

} // namespace lmr
