#include "output/hls_playlists.h"

#include "base/strings.h"
#include "codec/iso639.h"
#include "output/escaping.h"
#include "stream/codec_string.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>

namespace Vesk {

namespace {

using std::to_string;

struct Segment {
  uint64_t start, duration;
};

/// Independent of the host's locale.
std::string frameRateText(uint64_t framesPerKilosecond) {
  char text[32];
  const float rate = static_cast<float>(framesPerKilosecond) / 1000;
  return {text, std::to_chars(text, std::end(text), rate, std::chars_format::general, 6).ptr};
}

std::string codecOf(const KXSC::Meta &meta, size_t track) {
  return Util::codecString(meta.getCodec(track), meta.getInit(track));
}

std::string videoVariant(const KXSC::Meta &meta, size_t video, std::optional<size_t> audio, bool hasSubtitles) {
  const uint64_t bytesPerSecond = std::max<uint64_t>(meta.getBps(video), 5) + (audio ? meta.getBps(*audio) : 0);
  std::string text = "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=" + to_string(bytesPerSecond * 8) +
                     ",RESOLUTION=" + to_string(meta.getWidth(video)) + "x" + to_string(meta.getHeight(video));
  if (meta.getFpks(video)) text += ",FRAME-RATE=" + frameRateText(meta.getFpks(video));
  if (hasSubtitles) text += ",SUBTITLES=\"sub1\"";
  text += ",CODECS=\"" + codecOf(meta, video) + (audio ? "," + codecOf(meta, *audio) : "") + "\"\r\n";
  return text + to_string(video) + (audio ? "_" + to_string(*audio) : "");
}

std::string subtitleRendition(const KXSC::Meta &meta, size_t track, const std::string &query) {
  const std::string language = meta.getLang(track).empty() ? "und" : escapedForUrl(meta.getLang(track));
  return "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"sub1\",LANGUAGE=\"" + language + "\",NAME=\"" +
         Encodings::ISO639::decode(language) + "\",AUTOSELECT=NO,DEFAULT=NO,FORCED=NO,URI=\"" + to_string(track) +
         "/index.m3u8" + query + "\"\r\n";
}

/// Where the media of a track ends within the metadata's window: after its last frame, unless the window cuts it. Sound
/// that the input carried on in silence to the pictures' end ends before that silence, which only a stream with the
/// pictures needs, since it is cut by their fragments.
uint64_t endOfMedia(const KXSC::Meta &meta, size_t track, const KXSC::Keys &keys) {
  const uint64_t last = meta.getLastms(track);
  if (const uint64_t fill = meta.getFillms(track); fill && fill <= last) return fill;
  const KXSC::Parts parts(meta.parts(track));
  if (!keys.getValidCount() || !parts.getValidCount()) return last;
  const size_t lastKey = keys.getEndValid() - 1;
  if (last < keys.getTime(lastKey) + keys.getDuration(lastKey)) return last;
  // The newest frame is taken to last as long as the gap before it, and a lone one as long as the rate says.
  if (const uint64_t gap = parts.getDuration(parts.getEndValid() - 1)) return last + gap;
  const uint64_t framesPerKilosecond = meta.getFpks(track);
  return last + (framesPerKilosecond ? (1'000'000 + framesPerKilosecond - 1) / framesPerKilosecond : 1);
}

/// The fragments that reach into the metadata's window, cut at its end. Each lasts until the next starts, and the
/// last until its last frame is over, so that none has the length 0.
std::deque<Segment> listSegments(const KXSC::Meta &meta, size_t track) {
  const KXSC::Fragments fragments(meta.fragments(track));
  const KXSC::Keys keys = meta.getKeys(track, false);
  const uint64_t first = meta.getFirstms(track), last = endOfMedia(meta, track, keys);
  std::deque<Segment> segments;
  for (size_t fragment = fragments.getFirstValid(); fragment < fragments.getEndValid(); ++fragment) {
    const uint64_t start = keys.getTime(fragments.getFirstKey(fragment));
    if (start >= last) break;
    const uint64_t stored = fragments.getDuration(fragment);
    const uint64_t end = stored ? std::min(start + stored, last) : last;
    if (end >= first) segments.push_back({start, end - start});
  }
  return segments;
}

/// Keeps a live playlist short, but longer than four target durations. Gives the number of oldest segments dropped.
size_t trimLive(std::deque<Segment> &segments, uint64_t targetSeconds, uint64_t listLimit) {
  // The newest segment may still grow.
  segments.pop_back();
  uint64_t total = 0;
  for (const Segment &segment : segments) total += segment.duration;
  size_t dropped = 0;
  while ((dropped < 2 || (listLimit && segments.size() > listLimit)) &&
         total - segments.front().duration > targetSeconds * 4000) {
    total -= segments.front().duration;
    segments.pop_front();
    ++dropped;
  }
  return dropped;
}

} // namespace

std::string masterPlaylist(const KXSC::Meta &meta, const std::set<size_t> &tracks, const std::string &query) {
  const auto isSubtitle = [&](size_t track) { return meta.getCodec(track) == "subtitle"; };
  const auto firstAudio = std::ranges::find_if(tracks, [&](size_t track) { return meta.getType(track) == "audio"; });
  const std::optional<size_t> audio = firstAudio == tracks.end() ? std::nullopt : std::optional(*firstAudio);
  const std::string uriEnd = "/index.m3u8" + query + "\r\n";

  std::string text = "#EXTM3U\r\n";
  bool hasVideo = false;
  for (const size_t track : tracks) {
    if (meta.getType(track) == "video") {
      hasVideo = true;
      text += videoVariant(meta, track, audio, std::ranges::any_of(tracks, isSubtitle)) + uriEnd;
    } else if (isSubtitle(track)) {
      text += subtitleRendition(meta, track, query);
    }
  }
  if (hasVideo) return text;
  if (!audio) return "";
  return text + "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=" + to_string(meta.getBps(*audio) * 8) + ",CODECS=\"" +
         codecOf(meta, *audio) + "\"\r\n" + to_string(*audio) + uriEnd;
}

size_t timingTrack(const KXSC::Meta &meta, size_t track) {
  // A variant of sound alone must end where its sound does, not where pictures that it leaves out do.
  const std::string type = meta.getType(track);
  const size_t main = type == "video" || type == "audio" ? track : meta.mainTrack();
  return main == KXSC::kNoTrack ? track : main;
}

std::string mediaPlaylist(const KXSC::Meta &meta, size_t track, const PlaylistOptions &options) {
  const size_t timing = timingTrack(meta, track);
  std::deque<Segment> segments = listSegments(meta, timing);
  const uint64_t longest =
      std::max<uint64_t>(meta.biggestFragment(timing), segments.empty() ? 0 : segments.back().duration);
  const uint64_t targetSeconds = longest / 1000 + 1;
  const size_t dropped =
      meta.getLive() && segments.size() > 1 ? trimLive(segments, targetSeconds, options.listLimit) : 0;

  const bool isEncrypted = !meta.getEncryption(track).empty();
  std::string text = std::string("#EXTM3U\r\n#EXT-X-VERSION:") + (isEncrypted ? "5" : "3") +
                     "\r\n#EXT-X-TARGETDURATION:" + to_string(targetSeconds) + "\r\n";
  if (isEncrypted)
    text += "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"urlHere\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + to_string(meta.fragments(timing).getDeleted() + dropped) + "\r\n";

  const bool isSubtitle = meta.getCodec(track) == "subtitle";
  for (const auto &[start, duration] : segments) {
    text += Util::formatString("#EXTINF:%" PRIu64 ".%03" PRIu64 "000,\r\n", duration / 1000, duration % 1000);
    if (isSubtitle)
      text += "../../../" + escapedForUrl(options.streamName) + ".webvtt?meta=" + to_string(track) +
              "&from=" + to_string(start) + "&to=" + to_string(start + duration);
    else
      text += options.uriPrefix + to_string(start) + "_" + to_string(start + duration) + ".ts" + options.uriSuffix;
    text += "\r\n";
  }
  if (!meta.getLive() || std::ranges::none_of(segments, &Segment::duration)) text += "#EXT-X-ENDLIST\r\n";
  return text;
}

} // namespace Vesk
