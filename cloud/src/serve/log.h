// The range server's lines on standard error.
#pragma once

#include "util/timeouts.h"

#include <string>

namespace Cloud {

/// Writes "[serve] " and the text as one line; control characters are escaped.
void logEvent(std::string_view text);

/// "30s".
std::string inSeconds(Duration duration);

} // namespace Cloud
