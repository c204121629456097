/*
 * Adds up the time spent waiting and the bytes received, and judges them against the least rate
 * one window at a time.
 */
#include "transport/pace.h"

namespace Cloud {

void Pace::stopWaiting() {
  if (waitingSince_) waited_ += Clock::now() - *waitingSince_;
  waitingSince_.reset();
}

std::optional<std::string> Pace::shortfall(Clock::time_point now) {
  const Clock::duration waited = waited_ + (waitingSince_ ? now - *waitingSince_ : Clock::duration());
  if (leastRate_ == 0 || waited < window_) return std::nullopt;
  // window_ counts milliseconds, hence the division: 1000 bytes/s over 30000 ms owe 30000 bytes.
  const uint64_t owed = leastRate_ * static_cast<uint64_t>(window_.count()) / 1000;
  if (received_ < owed)
    return "the server sent fewer than " + std::to_string(leastRate_) + " bytes/s over " + spoken(window_);
  waited_ = {};
  received_ = 0;
  if (waitingSince_) waitingSince_ = now;
  return std::nullopt;
}

} // namespace Cloud
