#include "serve/log.h"

#include "base/utf8.h"

#include <cstdio>

namespace Cloud {

void logEvent(std::string_view text) { std::fputs(("[serve] " + Util::printable(text) + "\n").c_str(), stderr); }

std::string inSeconds(Duration duration) { return std::to_string(duration / std::chrono::seconds(1)) + "s"; }

} // namespace Cloud
