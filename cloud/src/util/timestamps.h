// Wall-clock times as the services write them.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace Cloud {

/// "20240131T235959Z".
std::string compactTime(std::time_t time);
/// From "2024-01-31T23:59:59Z"; what follows the seconds is ignored.
std::optional<std::time_t> parseIsoTime(const std::string &text);

} // namespace Cloud
