/*
 * Counts events under an exclusive lock and renders them under a shared one, so a rendering shows
 * all counters as of one moment. `RenderText` first turns each counter into sample text, then
 * prints every family with its help and type lines.
 */
#include "monitoring/metrics.h"

#include "base/strings.h"
#include "common/text.h"

#include <mutex>
#include <vector>

namespace Renda::monitoring {
namespace {

// The pointers refer to string literals; only the samples own memory.
struct Family {
  const char *name;
  const char *type;
  const char *help;
  /// What follows the name on each sample line.
  std::vector<std::string> samples;
};

// The leading space separates the value from the name, or from the labels.
std::string sample(int64_t count) { return " " + std::to_string(count); }

// Nanoseconds convert implicitly to seconds in floating point: 1,500,000,000 ns with "%f" gives "
// 1.500000".
std::string sample(const char *format, std::chrono::duration<double> time) {
  return " " + Util::formatString(format, time.count());
}

} // namespace

void Metrics::RecordHTTPRequest(const std::string &method, std::chrono::nanoseconds duration) {
  const std::lock_guard lock(mu);
  // Tested before the insertion, so the map stops at 32 entries, or 33 when "OTHER" comes last. A
  // method that already has an entry keeps counting there once the map is full.
  const bool fits = HTTPRequestsByMethod.size() < kMostMethods && method.size() <= kLongestMethod;
  ++HTTPRequestsByMethod[fits || HTTPRequestsByMethod.contains(method) ? method : "OTHER"];
  // Raised in the same critical section as the method's count, so the counts by method add up to
  // this total.
  ++HTTPRequestsTotal;
  HTTPRequestDuration += duration;
}

// Callers pass a member by reference without the lock; it is read and written only here, once the
// lock is held.
void Metrics::increment(int64_t &counter) {
  const std::lock_guard lock(mu);
  ++counter;
}

std::string Metrics::RenderText() const {
  const std::shared_lock lock(mu);
  std::vector<std::string> byMethod;
  for (const auto &[method, count] : HTTPRequestsByMethod)
    byMethod.push_back("{method=" + inQuotes(method) + "}" + sample(count));

  const Family families[] = {
      {"renda_uptime_seconds", "gauge", "Application uptime in seconds", {sample("%.0f", Clock::now() - startTime)}},
      {"renda_http_requests_total", "counter", "Total HTTP requests received", {sample(HTTPRequestsTotal)}},
      {"renda_http_request_duration_seconds_total",
       "counter",
       "Cumulative HTTP request duration in seconds",
       {sample("%f", HTTPRequestDuration)}},
      {"renda_http_requests_by_method", "counter", "HTTP requests broken down by method", byMethod},
      {"renda_player_sessions_total", "counter", "Total player sessions created", {sample(PlayerSessionsTotal)}},
      {"renda_player_errors_total", "counter", "Total player errors", {sample(PlayerErrorsTotal)}},
      {"renda_upnp_actions_total", "counter", "Total UPnP actions handled", {sample(UPnPActionsTotal)}},
      {"renda_upnp_errors_total", "counter", "Total UPnP errors returned", {sample(UPnPErrorsTotal)}}};

  std::string text;
  for (const auto &[name, type, help, samples] : families) {
    if (!text.empty()) text += '\n';
    text += Util::formatString("# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
    // A sample that starts with a label continues the name directly, as in
    // `renda_http_requests_by_method{method=`. With no requests yet, that family has only its two
    // header lines.
    for (const std::string &rest : samples) text += name + rest + '\n';
  }
  return text;
}

Metrics &GetMetrics() {
  // Constructed once, even when several threads make the first call together.
  static Metrics globalMetrics;
  return globalMetrics;
}

} // namespace Renda::monitoring
