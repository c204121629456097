// The counters behind /metrics.
#pragma once

#include "common/context.h"

#include <map>
#include <shared_mutex>

namespace Renda::monitoring {

class Metrics {
public:
  /// Peers choose the method, so only so many, of a sane length, get a label of their own; the rest count as "OTHER".
  static constexpr size_t kMostMethods = 32;
  static constexpr size_t kLongestMethod = 32;

  void RecordHTTPRequest(const std::string &method, std::chrono::nanoseconds duration);
  void RecordPlayerSession() { increment(PlayerSessionsTotal); }
  void RecordPlayerError() { increment(PlayerErrorsTotal); }
  void RecordUPnPAction() { increment(UPnPActionsTotal); }
  void RecordUPnPError() { increment(UPnPErrorsTotal); }

  /// In Prometheus's text exposition format.
  std::string RenderText() const;

private:
  void increment(int64_t &counter);

  mutable std::shared_mutex mu;
  int64_t HTTPRequestsTotal = 0;
  std::map<std::string, int64_t> HTTPRequestsByMethod;
  std::chrono::nanoseconds HTTPRequestDuration{};
  int64_t PlayerSessionsTotal = 0;
  int64_t PlayerErrorsTotal = 0;
  int64_t UPnPActionsTotal = 0;
  int64_t UPnPErrorsTotal = 0;
  const Clock::time_point startTime = Clock::now();
};

/// The process's instance; its uptime counts from the first call.
Metrics &GetMetrics();

} // namespace Renda::monitoring
