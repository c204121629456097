// Asks an HTTP server with curl.
#pragma once

#include "support/process.h"

namespace Testing {

struct HttpAnswer {
  /// Curl's exit status: 0 when the answer was complete.
  int transfer;
  /// The first line without its protocol, such as "404 Not found".
  std::string status;
  std::string head, body;

  /// Empty when absent.
  std::string header(std::string_view name) const;
};

HttpAnswer fetch(const std::string &url, const Arguments &curlOptions = {});

/// An HLS playlist that lists segments, and its URL.
struct MediaPlaylist {
  std::string url, text;
};
/// The playlist at `playlistUrl`; of a master playlist, that of its first variant.
MediaPlaylist fetchMediaPlaylist(const std::string &playlistUrl);

/// The absolute URLs of the segments of an HLS playlist; of a master playlist, those of its first variant.
std::vector<std::string> segmentUrls(const std::string &playlistUrl);

} // namespace Testing
