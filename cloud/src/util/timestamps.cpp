#include "util/timestamps.h"

namespace Cloud {

std::string compactTime(std::time_t time) {
  std::tm fields{};
  gmtime_r(&time, &fields);
  char text[32];
  return {text, std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &fields)};
}

std::optional<std::time_t> parseIsoTime(const std::string &text) {
  std::tm fields{};
  if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &fields)) return std::nullopt;
  return timegm(&fields);
}

} // namespace Cloud
