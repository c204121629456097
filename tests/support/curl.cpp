/*
 * Runs curl as a process and cuts its output into status, head and body, then uses that to follow
 * HLS playlists. A master playlist leads to its first entry, again and again until a playlist
 * lists no variants.
 */
#include "support/curl.h"

#include "support/scripted_server.h"

#include <stdexcept>

namespace Testing {

std::string HttpAnswer::header(std::string_view name) const { return headerOf(head, name); }

HttpAnswer fetch(const std::string &url, const Arguments &curlOptions) {
  // "-i" puts the head before the body in the output, and "-g" keeps curl from expanding brackets
  // in the URL.
  Arguments command{"curl", "-sSig", "--path-as-is", "--max-time", "60", url};
  command.insert(command.end(), curlOptions.begin(), curlOptions.end());
  const Outcome outcome = run(command);
  const std::string &text = outcome.output;
  const size_t headEnd = text.find("\r\n\r\n"), statusStart = text.find(' ') + 1;
  // Without a whole head only curl's exit status is filled in, and the texts stay empty.
  if (headEnd == std::string::npos) return {outcome.status};
  return {outcome.status, text.substr(statusStart, text.find('\r') - statusStart), text.substr(0, headEnd + 4),
          text.substr(headEnd + 4)};
}

namespace {

/// The absolute URLs that a playlist lists.
std::vector<std::string> entryUrls(const std::string &playlistUrl, const std::string &playlist) {
  const std::string folder = playlistUrl.substr(0, playlistUrl.rfind('/', playlistUrl.find('?')) + 1);
  std::vector<std::string> urls;
  for (const std::string &line : split(playlist))
    if (line[0] != '#') urls.push_back(folder + line.substr(0, line.find('\r')));
  if (urls.empty()) throw std::runtime_error("no entries in " + playlistUrl + ": " + playlist);
  return urls;
}

} // namespace

MediaPlaylist fetchMediaPlaylist(const std::string &playlistUrl) {
  std::string playlist = fetch(playlistUrl).body;
  if (playlist.find("#EXT-X-STREAM-INF") == std::string::npos) return {playlistUrl, std::move(playlist)};
  return fetchMediaPlaylist(entryUrls(playlistUrl, playlist).front());
}

std::vector<std::string> segmentUrls(const std::string &playlistUrl) {
  const MediaPlaylist playlist = fetchMediaPlaylist(playlistUrl);
  // Entries are relative to the playlist that lists them, which may be a variant in another folder
  // than the URL asked for.
  return entryUrls(playlist.url, playlist.text);
}

} // namespace Testing
