/*
 * Answers requests for HLS playlists, and for MPEG-TS segments cut out of a stream by time.
 * `respondHTTP` attaches to the stream and then goes by the path's ending. A playlist is finished
 * within the call, but `answerSegment` only prepares: it checks and selects the tracks, seeks,
 * sets `stopTime`, opens the response and sets `sending`, after which the run loop sends packets
 * until `onFinish` closes the answer. Segments collected in memory share one budget across all
 * connections, `bufferedBytes`, which `reserveBuffer` takes from and `releaseBuffer` gives back
 * to.
 */
#include "output/output_hls.h"

#include "base/encode.h"
#include "base/log.h"
#include "base/strings.h"
#include "connectors.h"
#include "net/url.h"
#include "output/escaping.h"
#include "output/hls_playlists.h"
#include "output/vesk_out.h"

namespace Vesk {

namespace {

constexpr const char *kPlaylistType = "application/vnd.apple.mpegurl";
constexpr const char *kSegmentType = "video/mp2t";
/// A URL may ask for a whole film as one segment, and a crowd may ask at once. What goes beyond these is not collected
/// in memory, but sent as it comes.
constexpr uint64_t kLargestBufferedSegment = 64 << 20, kMostBufferedBytes = 128 << 20;

/// Of all connections together.
std::atomic<uint64_t> bufferedBytes = 0;

constexpr const char *kCapabilities = R"json({
  "name": "HLS",
  "friendly": "Apple segmented over HTTP (HLS)",
  "desc": "Segmented streaming in Apple (TS-based) format over HTTP ( = HTTP Live Streaming)",
  "url_rel": "/hls/$/index.m3u8",
  "url_prefix": "/hls/$/",
  "codecs": [[["+HEVC"], ["+H264"], ["+MPEG2"], ["+AAC"], ["+MP3"], ["+AC3"], ["+MP2"], ["+subtitle"]]],
  "methods": [{"hrn": "HLS (TS)", "handler": "http", "type": "html5/application/vnd.apple.mpegurl",
               "ttff": "segs", "ttff_segs": 3, "latency": "frag*1.5", "bw": [4, 184, 16, true],
               "control": 10, "stability": 8, "cpu_server": 2, "permissibility": 10, "abr": true}],
  "exceptions": {
    "codec:MP3": [["blacklist", ["Mozilla/"]], ["whitelist", ["iPad", "iPhone", "iPod", "MacIntel", "Edge"]]],
    "codec:HEVC": [["blacklist"]]},
  "optional": {
    "listlimit": {"name": "Live playlist limit", "help": "Maximum number of parts in live playlists. (0 = infinite)",
                  "default": 0, "type": "uint", "option": "--list-limit"},
    "nonchunked": {"name": "Send whole segments", "option": "--nonchunked",
                   "help": "Disables chunked transfer encoding, forcing per-segment buffering. Reduces performance significantly, but increases compatibility somewhat."},
    "chunkpath": {"name": "Prepend path for chunks", "help": "Chunks will be served from this path.",
                  "default": "", "type": "str", "option": "--chunkpath", "short": "e"}}})json";

constexpr const char *kOptions = R"json({
  "listlimit": {"arg": "integer", "default": 0, "short": "y", "long": "list-limit",
                "help": "Maximum number of segments in live playlists (0 = infinite)."},
  "nonchunked": {"short": "C", "long": "nonchunked", "help": "Do not send chunked, but buffer whole segments."},
  "chunkpath": {"arg": "string", "default": "", "short": "e", "long": "chunkpath",
                "help": "Alternate URL path to prepend to chunk paths, for serving through e.g. a CDN"}})json";

bool isPlaylistPath(const std::string &path) {
  // Looking for the slash as well keeps a dot in a folder name out of it: "/hls/a.m3u8/0" ends in
  // "/0" and is no playlist.
  const size_t dot = path.find_last_of("./");
  return dot != std::string::npos && path.substr(dot).starts_with(".m3u");
}

/// What follows "/hls/STREAM/".
std::string restOfPath(const std::string &path) {
  // Begins behind "/hls/", so it finds the slash that closes the stream name:
  // "/hls/cam/3/0_4000.ts" leaves "3/0_4000.ts".
  const size_t slash = path.find('/', std::string_view("/hls/").size());
  return slash == std::string::npos ? "" : path.substr(slash + 1);
}

/// Before 2.2.0, VLC cannot read chunked segments.
bool isOldVlc(std::string_view agent) {
  // More than four characters are needed for there to be a version after "VLC/". "VLC/2.1.5" is
  // old by its third character, "VLC/2.2.0" is not, and a bare "2" counts as old.
  if (!agent.starts_with("VLC") || agent.size() <= 4) return false;
  const std::string_view version = agent.substr(4);
  return version[0] == '0' || version[0] == '1' || (version[0] == '2' && (version.size() < 3 || version[2] < '2'));
}

} // namespace

// The tracks and the span in ms that a segment URL names; `end` is exclusive, as it becomes
// `stopTime`.
struct OutHLS::SegmentRequest {
  size_t track = 0;
  std::optional<size_t> audioTrack;
  uint64_t start = 0, end = 0;

  static std::optional<SegmentRequest> parse(const std::string &text) {
    SegmentRequest segment;
    size_t audio = 0;
    // The form with two tracks is tried first: "1_2/0_4000.ts" fills all four numbers.
    // "1/0_4000.ts" stops after the first and is read again by the shorter pattern. `audio` is a
    // local so that `audioTrack` stays empty unless everything matched.
    if (std::sscanf(text.c_str(), "%zu_%zu/%" SCNu64 "_%" SCNu64, &segment.track, &audio, &segment.start,
                    &segment.end) == 4)
      segment.audioTrack = audio;
    else if (std::sscanf(text.c_str(), "%zu/%" SCNu64 "_%" SCNu64, &segment.track, &segment.start, &segment.end) != 3)
      return std::nullopt;
    return segment;
  }
};

OutHLS::OutHLS(Socket::Connection &connection, Util::Config &config, JSON::Value &capa)
    : TSOutput(connection, config, capa) {
  realTime = 0;
  uaReportDelay = 0;
}

void OutHLS::init(Util::Config *config, JSON::Value &capa) {
  static const JSON::Value &capabilities = constantJson(kCapabilities), &options = constantJson(kOptions);
  HTTPOutput::init(config, capa);
  capa.extend(capabilities);
  for (const auto &[name, description] : options.members()) config->addOption(name, description);
}

bool OutHLS::isReadyForPlay() {
  // `attach` waits for this. A live stream needs at least five fragments on its main track, so
  // that a first playlist has something to list.
  return TSOutput::isReadyForPlay() && (!meta.getLive() || meta.fragments(meta.mainTrack()).getPresent() > 4);
}

void OutHLS::respondHTTP(const HTTP::Parser &request, bool headersOnly) {
  HTTPOutput::respondHTTP(request, headersOnly);
  initialize();
  // A failed attach has been through `onFail` already, so there is nothing more to answer.
  if (!initialised || !keepGoing()) return;
  const std::string path = request.getUrl();
  if (request.method == "OPTIONS")
    answerPreflight(isPlaylistPath(path));
  else if (isPlaylistPath(path))
    answerPlaylist(restOfPath(path));
  else
    answerSegment(request, restOfPath(path), headersOnly);
}

void OutHLS::setCaching(bool isPublic, uint64_t durationMs) {
  if (!isPublic) return parser.SetHeader("Cache-Control", "no-store");
  parser.SetHeader("Cache-Control", "public, max-age=" + std::to_string(durationMs / 1000) + ", immutable");
  parser.SetHeader("Pragma", "");
  parser.SetHeader("Expires", "");
}

void OutHLS::answerPreflight(bool forPlaylist) {
  parser.Clean();
  parser.setCORSHeaders();
  parser.SetHeader("Content-Type", forPlaylist ? kPlaylistType : kSegmentType);
  const size_t main = meta.mainTrack();
  setCaching(!forPlaylist && (Comms::tknMode & kTokenInUris) && config.getString("chunkpath").empty(),
             main == KXSC::kNoTrack ? 120'000 : meta.getDuration(main));
  answer("204", "No content");
}

void OutHLS::answerPlaylist(const std::string &rest) {
  // A dry run: it narrows the metadata to the requested window, so the tracks and playlists read
  // below cover that window alone, but it starts no playback.
  initialSeek(true);
  parser.SetHeader("Content-Type", kPlaylistType);
  const std::set<size_t> tracks = meta.getValidTracks();
  if (tracks.empty()) return answer("404", "Not online or found");
  if (rest.find('/') == std::string::npos) {
    std::string playlist = liveIndex();
    return playlist.empty() ? onFail("No HLS compatible tracks found") : answer("200", "OK", std::move(playlist));
  }
  const size_t track = Util::leadingInteger(rest);
  if (!tracks.contains(track)) return answer("404", "No corresponding track found");
  const std::string chunkPath = config.getString("chunkpath");
  // Relative URLs keep the token in their query. Under a chunk path they become absolute and carry
  // none, and `answerSegment` lets such segments be cached.
  if (chunkPath.empty()) return answer("200", "OK", liveIndex(track, tokenQuery()));
  const HTTP::URL request(requestUrl);
  const HTTP::URL folder = request.link(chunkPath + "/").link(request.getEncodedPath()).link("./");
  answer("200", "OK", liveIndex(track, "", folder.getUrl()));
}

std::string OutHLS::liveIndex() {
  selectDefaultTracks();
  std::string query = tokenQuery();
  // Each media playlist is a request of its own, so the window must travel in its URL: a start of
  // 60 gives "?start=60", or "&start=60" behind a token.
  for (const std::string name : {"start", "stop"})
    if (targetOptions.contains(name))
      query += (query.empty() ? "?" : "&") + name + "=" + escapedForUrl(targetOptions[name]);
  return masterPlaylist(meta, selectedTrackSet(), query);
}

std::string OutHLS::liveIndex(size_t track, const std::string &uriSuffix, const std::string &uriPrefix) {
  std::string playlist = mediaPlaylist(meta, track,
                                       {.streamName = streamName,
                                        .uriPrefix = uriPrefix,
                                        .uriSuffix = uriSuffix,
                                        .listLimit = static_cast<uint64_t>(config.getInteger("listlimit"))});
  VESK_LOG(High, "Sending this index: %s", Util::maskSecrets(playlist).c_str());
  return playlist;
}

void OutHLS::answerSegment(const HTTP::Parser &request, const std::string &rest, bool headersOnly) {
  // A playlist asked for earlier on this connection may have narrowed the view; the first and last
  // times below must be the stream's own.
  meta.removeLimiter();
  const std::optional<SegmentRequest> segment = SegmentRequest::parse(rest);
  if (!segment) {
    VESK_LOG(Medium, "Could not parse URL: %s", Encodings::URL::encode(rest, "/").c_str());
    return answer("404", "URL mismatch", "The HLS URL wasn't understood - what did you want, exactly?\n");
  }
  if (refuseSegment(*segment)) return;
  selectSegmentTracks(*segment);
  parser.SetHeader("Content-Type", kSegmentType);
  // Needs the selected track's duration, so the selection comes first; it stands before the next
  // line so that a request for headers alone gets the same ones.
  setCaching(!(Comms::tknMode & kTokenInUris) || !config.getString("chunkpath").empty(),
             meta.getDuration(getMainSelectedTrack()));
  if (headersOnly) return answer("200", "OK");

  // The other tracks may begin before the one that the segments are cut by, and end after it.
  const size_t timing = timingTrack(meta, segment->track);
  // Say the timing track runs from 80 to 9960 and the sound from 0 to 10020. Segment 80 to 4000 is
  // then sought from 0, and one that ends at 10000 has no stop, so no sound is lost at either end.
  // A live stream's ends move, so there the requested times hold.
  const bool isFirst = !meta.getLive() && segment->start <= meta.getFirstms(timing);
  const bool isLast = !meta.getLive() && segment->end > meta.getLastms(timing);
  seek(isFirst ? 0 : segment->start);
  stopTime = isLast ? kNever : segment->end;
  // A stream without pictures ends its sound where the sound does, before the silence that carries it on to theirs.
  if (const uint64_t fill = segment->audioTrack ? 0 : meta.getFillms(segment->track))
    stopTime = std::min(stopTime, fill);
  // Each segment is an answer of its own, possibly on another connection, so the table counters
  // cannot carry over; the fragment number gives neighbouring segments consecutive starting
  // values.
  patCounter = pmtCounter = sdtCounter = fragmentNumber(*segment);
  tsPacketCount = 0;
  parser.StartResponse(request, connection, wantsWholeSegments() && reserveBuffer(segment->start));
  responded = sending = true;
  requestWanted = false;
}

uint32_t OutHLS::fragmentNumber(const SegmentRequest &segment) const {
  // A last fragment of one frame starts at the track's last time, which the lookup counts as past its end.
  const KXSC::Fragments fragments(meta.fragments(segment.track));
  // With valid fragments 0 to 9, such a fragment is found as 10 and stepped back to 9. The second
  // test keeps the result from falling below the first valid one.
  const uint32_t found = meta.getFragmentIndexForTime(segment.track, segment.start);
  return found == fragments.getEndValid() && found > fragments.getFirstValid() ? found - 1 : found;
}

bool OutHLS::refuseSegment(const SegmentRequest &segment) {
  const std::set<size_t> valid = meta.getValidTracks(true);
  for (const size_t track : {segment.track, segment.audioTrack.value_or(segment.track)}) {
    if (valid.contains(track)) continue;
    VESK_LOG(Warn, "Requested invalid track ID %zu", track);
    answer("404", "Track not valid", "Track not valid.\n");
    return true;
  }
  // A recording is not refused for its time; a live stream is, once the start has dropped out of
  // what it still holds.
  if (!meta.getLive() || segment.start >= meta.getFirstms(segment.track)) return false;
  VESK_LOG(Warn, "Fragment @ %" PRIu64 " too old", segment.start);
  answer("404", "Fragment out of range",
         "The requested fragment is no longer kept in memory on the server and cannot be served.\n");
  return true;
}

void OutHLS::selectSegmentTracks(const SegmentRequest &segment) {
  const std::set<size_t> tracks{segment.track, segment.audioTrack.value_or(segment.track)};
  // These types are switched off first, so that the options name just the requested tracks and a
  // later default selection would go by them.
  for (const char *type : {"video", "audio", "meta", "subtitle"}) targetOptions[type] = "none";
  for (const size_t track : tracks) targetOptions[meta.getType(track)] = std::to_string(track);
  selectTracks(tracks);
}

bool OutHLS::wantsWholeSegments() const {
  const bool vlcWorkaround = isOldVlc(userAgent);
  if (vlcWorkaround) VESK_LOG(Info, "Enabling VLC version < 2.2.0 bug workaround.");
  return vlcWorkaround || config.getBool("nonchunked") || !clientTakesChunks();
}

bool OutHLS::reserveBuffer(uint64_t start) {
  uint64_t size = 0;
  for (const auto &[track, viewer] : selectedTracks) {
    const KXSC::Keys keys = meta.getKeys(track);
    const size_t initSize = meta.getInit(track).size();
    // Counts each key that starts before `stopTime` in full, with the init data once per key, as
    // an estimate of what will be collected.
    for (size_t key = keys.findKey(start); key < keys.getEndValid() && keys.getTime(key) < stopTime; ++key)
      size += initSize + keys.getSize(key);
  }
  if (size > kLargestBufferedSegment) return false;
  reservedBytes = size;
  // Adds first and tests the sum, so that two connections at once cannot both take the last room.
  // With 100 MiB taken, a segment of 40 makes 140, over the limit of 128, and gives its share
  // back.
  if ((bufferedBytes += size) <= kMostBufferedBytes) return true;
  releaseBuffer();
  return false;
}

// Zeroing the share makes a second call harmless, such as the one in `onFinish` after a refused
// reservation.
void OutHLS::releaseBuffer() { bufferedBytes -= std::exchange(reservedBytes, 0); }

bool OutHLS::onFinish() {
  endSegment();
  endStreamedAnswer();
  releaseBuffer();
  return true;
}

void OutHLS::onFail(const std::string &message, bool critical) {
  if (responded || !isPlaylistPath(parser.getUrl())) return HTTPOutput::onFail(message, critical);
  // Slows down players that ask again at once.
  if (message == kOpenFailed) Util::sleepUnlessStopped(1000);
  // The output ends after this answer, and a client must not send its next request on the same connection.
  closeAfterAnswer();
  resetAnswer();
  parser.SetHeader("Content-Type", kPlaylistType);
  parser.SetHeader("Cache-Control", "no-cache");
  answer("200", "OK", "#EXTM3U\r\n#EXT-X-ERROR: " + message + "\r\n#EXT-X-ENDLIST\r\n");
  // Skips `HTTPOutput::onFail`, since the answer has been given above.
  Output::onFail(message, critical);
}

JSON::Value hlsCapabilities() { return capabilitiesOf(OutHLS::init); }

std::set<size_t> hlsOfferedTracks(const KXSC::Meta &meta) {
  // No options and an unnamed client give the choice for a viewer who asks for nothing in
  // particular.
  return Util::wouldSelect(meta, std::map<std::string, std::string>(), hlsCapabilities(), Util::Client::unnamed());
}

} // namespace Vesk

int vesk_output_hls_main(int argc, char **argv) { return Vesk::OutputMain<Vesk::OutHLS>::run(argc, argv); }
