// What a request asks for: which connector and stream its path names, and which bytes its range.
#pragma once

#include "base/json.h"

#include <optional>

namespace Vesk {

/// In a pattern, "$" stands for a stream name, which a match stores in `name`.
bool isMatch(std::string_view path, std::string_view pattern, std::string &name);
bool isPrefix(std::string_view path, std::string_view pattern, std::string &name);

struct Route {
  std::string connector;
  /// As it was requested; empty when the path names none.
  std::string stream;
};

/// Tries the patterns of the asking connector's capabilities, then those of the published HTTP connectors.
std::optional<Route> findRoute(std::string_view path, const JSON::Value &ownCapabilities);

/// Reads the first range of a Range header. `byteEnd` comes in as the last position that can be served.
bool parseRange(std::string header, uint64_t &byteStart, uint64_t &byteEnd);

} // namespace Vesk
