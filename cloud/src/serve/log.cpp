#include "serve/log.h"

#include "util/encoding.h"

#include <cstdio>

namespace Cloud {

void logEvent(std::string_view text) {
  std::string line = "[serve] ";
  for (const char c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
      line += "\\x" + toHex({&c, 1});
    else
      line += c;
  }
  std::fputs((line + "\n").c_str(), stderr);
}

std::string inSeconds(Duration duration) { return std::to_string(duration / std::chrono::seconds(1)) + "s"; }

} // namespace Cloud
