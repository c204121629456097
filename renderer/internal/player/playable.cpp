#include "player/playable.h"

#include <algorithm>
#include <cctype>

namespace Renda::player {
namespace {

/// What controllers push: the network protocols of media, and a local file.
constexpr std::string_view kSchemes[] = {"http", "https", "rtsp", "rtp",  "udp", "mms",
                                         "mmsh", "ftp",   "ftps", "sftp", "smb", "file"};

bool sameLetters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

} // namespace

bool playable(std::string_view uri) {
  const std::string_view scheme = uri.substr(0, uri.find(':'));
  if (scheme.size() == uri.size()) return false;
  return std::ranges::any_of(kSchemes, [&](std::string_view known) { return sameLetters(scheme, known); });
}

} // namespace Renda::player
