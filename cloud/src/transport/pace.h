// Whether a storage service keeps up the least rate that the library asks of it.
#pragma once

#include "util/timeouts.h"

#include <optional>
#include <string>

namespace Cloud {

/// Time counts only while the reader waits for the service, so that a slow reader does not make a service slow.
class Pace {
public:
  /// Its life counts as time spent waiting.
  class Waiting {
  public:
    explicit Waiting(Pace &pace) : pace_(pace) { pace_.waitingSince_ = Clock::now(); }
    ~Waiting() { pace_.stopWaiting(); }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

  private:
    Pace &pace_;
  };

  explicit Pace(const Timeouts &limits) : leastRate_(limits.leastRate), window_(limits.rateWindow) {}

  void received(uint64_t bytes) { received_ += bytes; }
  /// Why the service is too slow, once a whole window of waiting has brought less than the least rate.
  std::optional<std::string> shortfall(Clock::time_point now = Clock::now());

private:
  void stopWaiting();

  const uint64_t leastRate_;
  const Duration window_;
  Clock::duration waited_{};
  std::optional<Clock::time_point> waitingSince_;
  uint64_t received_ = 0;
};

} // namespace Cloud
