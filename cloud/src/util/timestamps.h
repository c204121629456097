// Wall-clock times as the services write them.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace Cloud {

/// "20240131T235959Z".
std::string compactTime(std::time_t time);
/// "2024-01-31T23:59:59Z".
std::string isoTime(std::time_t time);
/// "Wed, 31 Jan 2024 23:59:59 GMT", whatever the host's locale.
std::string httpTime(std::time_t time);
/// From "2024-01-31T23:59:59Z"; what follows the seconds is ignored.
std::optional<std::time_t> parseIsoTime(const std::string &text);

} // namespace Cloud
