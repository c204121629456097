/*
 * Judges an entry by its extension alone, taken from its name or else from the path of its URI,
 * and looked up in a fixed list.
 */
#include "playable.h"

#include "base/strings.h"

#include <algorithm>
#include <string>

namespace lmr {

namespace {

// Lower case and without the dot, as the lookup lowers only the name's side.
constexpr std::string_view kExtensions[] = {
    "avi",  "mp4",  "m4v", "mov",  "mkv",  "mka",  "mks",  "webm", "wmv",  "asf",  "flv",  "f4v",  "swf", "mpg", "mpeg",
    "mpe",  "m2v",  "m2t", "m2ts", "mts",  "ts",   "tp",   "trp",  "vob",  "3gp",  "3g2",  "ogv",  "ogm", "rm",  "rmvb",
    "divx", "xvid", "dv",  "mxf",  "nsv",  "pva",  "drc",  "voc",  "moov", "h264", "h265", "hevc", "m1v", "iso", "ifo",
    "bup",  "mp3",  "mp2", "mp1",  "m4a",  "aac",  "flac", "wav",  "ogg",  "oga",  "opus", "spx",  "wma", "ape", "aiff",
    "aif",  "aifc", "au",  "snd",  "mid",  "midi", "kar",  "rmi",  "amr",  "awb",  "ac3",  "dts",  "wv",  "tta", "mpc",
    "ra",   "caf",  "w64", "m3u",  "m3u8", "pls",  "xspf", "asx",  "wax",  "wvx",  "cue",  "b4s"};

std::string_view pathOf(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  const size_t scheme = uri.find("://");
  if (scheme == uri.npos) return uri;
  return uri.substr(std::min(uri.find('/', scheme + 3), uri.size()));
}

} // namespace

bool isPlayableFile(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == name.npos) return false;
  const std::string extension = Util::lowerCased(name.substr(dot + 1));
  return std::ranges::find(kExtensions, extension) != std::end(kExtensions);
}

bool isPlayableEntry(std::string_view name, std::string_view uri) {
  return isPlayableFile(name) || isPlayableFile(pathOf(uri));
}

} // namespace lmr
