/*
 * Converts between seconds and UPnP's colon-separated times, with `kLatestPosition` as the upper
 * limit both ways.
 */
#include "upnp/time_text.h"

#include "base/strings.h"
#include "common/text.h"
#include "window/bridge.h"

#include <algorithm>

namespace Renda::upnp {

std::string durationToTime(double seconds) {
  // The limit applies before the conversion to an integer, which a huge value would overflow; NaN
  // fails the comparison and gives 0. 3725.9 becomes `01:02:05`.
  const long long whole = seconds > 0 ? std::min(seconds, kLatestPosition) : 0;
  return Util::formatString("%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

Result<double> timeToSeconds(std::string_view t) {
  const auto invalid = [&](const char *what) {
    return Error(std::string("invalid time ") + what + ": " + std::string(t));
  };
  if (std::ranges::count(t, ':') != 2) return invalid("format");
  const size_t first = t.find(':'), last = t.rfind(':');
  const auto hours = parseNumber<int64_t>(t.substr(0, first));
  const auto minutes = parseNumber<int64_t>(t.substr(first + 1, last - first - 1));
  const auto seconds = parseNumber<double>(t.substr(last + 1));
  if (!hours || !minutes || !seconds) return invalid("number");
  const double total = *seconds + 3600.0 * *hours + 60.0 * *minutes;
  // `01:02:03.5` gives 3723.5, while `00:60:00` is refused. Hours are bounded only by the total.
  const bool inRange = *hours >= 0 && *minutes >= 0 && *minutes < 60 && *seconds >= 0 && *seconds < 60;
  return inRange && total <= kLatestPosition ? Result(total) : invalid("value");
}

} // namespace Renda::upnp
