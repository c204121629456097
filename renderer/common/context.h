// What a piece of work is told about the run it belongs to: when to end, and how to sign its log lines.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace Renda {

using Clock = std::chrono::steady_clock;

struct RunContext {
  std::stop_token stop;
  Clock::time_point deadline = Clock::time_point::max();
  std::string log_id;

  bool ended() const { return stop.stop_requested() || Clock::now() >= deadline; }
  /// False when the context ends first.
  bool sleepUntil(Clock::time_point time) const;
};

} // namespace Renda
