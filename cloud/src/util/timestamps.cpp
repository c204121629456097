/*
 * Writes times as UTC text in three forms and reads the ISO form back, without using the host's
 * time zone.
 */
#include "util/timestamps.h"

namespace Cloud {

namespace {

std::tm fieldsOf(std::time_t time) {
  std::tm fields{};
  gmtime_r(&time, &fields);
  return fields;
}

[[gnu::format(strftime, 2, 0)]] std::string format(const std::tm &fields, const char *pattern) {
  char text[32];
  return {text, std::strftime(text, sizeof text, pattern, &fields)};
}

} // namespace

std::string compactTime(std::time_t time) { return format(fieldsOf(time), "%Y%m%dT%H%M%SZ"); }

std::string isoTime(std::time_t time) { return format(fieldsOf(time), "%Y-%m-%dT%H:%M:%SZ"); }

std::string httpTime(std::time_t time) {
  // The names are spelled out here because those of strftime follow the host's locale. Weekday 4
  // starts at 12, which gives "Thu".
  const std::string days = "SunMonTueWedThuFriSat", months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::tm fields = fieldsOf(time);
  return days.substr(3 * fields.tm_wday, 3) + format(fields, ", %d ") + months.substr(3 * fields.tm_mon, 3) +
         format(fields, " %Y %H:%M:%S GMT");
}

std::optional<std::time_t> parseIsoTime(const std::string &text) {
  std::tm fields{};
  // What follows the seconds, such as ".123Z", is not looked at.
  if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &fields)) return std::nullopt;
  return timegm(&fields);
}

} // namespace Cloud
