/*
 * Renders stream metadata as JSON in two forms: toJSON() gives a description for players,
 * optionally with diagnostics, and getHealthJSON() gives a summary with readable issue texts. Both
 * walk the selected tracks, let the helpers fill one object per track and gather stream-wide
 * values such as the highest jitter on the way. Key regularity for both comes from KeyStatistics,
 * which scans a track's keys once on construction and then serves figures and issues from the
 * stored ranges.
 */
#include "base/log.h"
#include "base/timing.h"
#include "codec/h264_units.h"
#include "codec/h265.h"
#include "codec/iso639.h"
#include "mp4/avcc.h"
#include "stream/codec_string.h"
#include "stream/kxsc_meta.h"

#include <vector>

namespace KXSC {
namespace {

using std::to_string;

constexpr uint32_t kLongestHealthyFrameMs = 500;
constexpr uint32_t kFewestHealthyFrames = 6;
constexpr uint64_t kHighJitterMs = 500;

// Before the first include() the minimum is UINT32_MAX and the maximum 0. With those values no
// threshold in issues() is met, so a track with fewer than two keys raises nothing.
struct Range {
  uint32_t min = UINT32_MAX, max = 0;

  void include(uint64_t value) {
    min = std::min(min, static_cast<uint32_t>(value));
    max = std::max(max, static_cast<uint32_t>(value));
  }
};

/// How evenly a track's keys are built. The last key, still growing, is left out.
class KeyStatistics {
public:
  KeyStatistics(const Meta &meta, size_t idx) : ofFrames_(meta.hasEmbeddedFrames(idx)) {
    const Keys keys = meta.getKeys(idx);
    if (ofFrames_) frames_.include(1);
    for (size_t first = keys.getFirstValid(), key = first; key + 1 < keys.getEndValid(); ++key) {
      // With embedded frames the distance to the previous key counts as the length of one frame.
      // The first key has no predecessor and is skipped.
      if (ofFrames_ && key > first) include(keys.getTime(key) - keys.getTime(key - 1), 1);
      // A key without parts says nothing about its frames; it is left out rather than divided by.
      if (keys.getDuration(key) && keys.getParts(key)) include(keys.getDuration(key), keys.getParts(key));
    }
  }

  JSON::Value toJSON() const {
    JSON::Value out;
    for (const auto &[name, range] : {std::pair("ms", ms_), {"frames", frames_}, {"frame_ms", frameMs_}}) {
      // Each range yields two entries, such as frame_ms_min and frame_ms_max.
      out[std::string(name) + "_min"] = range.min;
      out[std::string(name) + "_max"] = range.max;
    }
    return out;
  }

  /// The gravest first. `subject` stands in each text between the figure and what was counted.
  std::vector<std::string> issues(const std::string &subject) const {
    std::vector<std::string> found;
    if (ofFrames_) return found;
    if (frameMs_.max > kLongestHealthyFrameMs) {
      found.push_back("unstable connection (" + to_string(frameMs_.max) + "ms " + subject + "frame)!");
    }
    if (frames_.min < kFewestHealthyFrames) {
      found.push_back("unstable connection (" + to_string(frames_.min) + " " + subject + "frame(s) in key)!");
    }
    // Key lengths of 2000 to 3000 ms exceed the limit of 2600 and are reported as 3000 * 100 /
    // 2000 - 100 = 50%. The test for a nonzero minimum also protects the division, and the 64-bit
    // product cannot overflow.
    if (ms_.min && ms_.max > ms_.min * 1.3) {
      const uint64_t percent = uint64_t{ms_.max} * 100 / ms_.min - 100;
      found.push_back("unstable key interval (" + to_string(percent) + "% " + subject + "variance)!");
    }
    return found;
  }

private:
  // The number of parts must not be zero. The frame length is an average over the key, rounded
  // down: 2000 ms in 3 parts counts as 666 ms, which is over kLongestHealthyFrameMs, while one
  // long frame among many short ones can go unnoticed.
  void include(uint64_t duration, uint64_t parts) {
    ms_.include(duration);
    frames_.include(parts);
    frameMs_.include(duration / parts);
  }

  bool ofFrames_;
  Range ms_, frames_, frameMs_;
};

void describePictureOrSound(const Meta &meta, size_t idx, JSON::Value &out) {
  const std::string type = meta.getType(idx);
  if (type == "audio") {
    out["rate"] = meta.getRate(idx);
    out["channels"] = meta.getChannels(idx);
  } else if (type == "video") {
    out["width"] = meta.getWidth(idx);
    out["height"] = meta.getHeight(idx);
    out["fpks"] = meta.getFpks(idx);
    out["efpks"] = meta.getEfpks(idx);
    // Dividing by a floating-point value keeps the fraction, so 29970 becomes 29.97.
    out["fps"] = meta.getFpks(idx) / 1000.0;
    out["efps"] = meta.getEfpks(idx) / 1000.0;
  }
}

void describeVideoCodec(const std::string &codec, const std::string &init, JSON::Value &out) {
  if (codec == "H264") {
    MP4::AVCC record;
    record.setPayload(init);
    const h264::spsUnit sps(record.getSPS(), record.getSPSLen());
    out["h264_level"] = sps.level();
    out["h264_profile"] = sps.profile();
    out["h264_chroma"] = sps.chroma();
  } else if (codec == "HEVC") {
    const h265::metaInfo info = h265::initData(init).getMeta();
    out["h265_level"] = info.level();
    out["h265_profile"] = info.profile();
    out["h265_tier"] = info.tier();
  }
}

void describeTrackForPlayers(const Meta &meta, size_t idx, JSON::Value &out) {
  const std::string type = meta.getType(idx), codec = meta.getCodec(idx), init = meta.getInit(idx);
  out["codec"] = codec;
  out["codecstring"] = Util::codecString(codec, init, false);
  out["type"] = type;
  out["idx"] = idx;
  out["trackid"] = meta.getID(idx);
  (out["init"] = init).raw();
  out["firstms"] = meta.getFirstms(idx);
  out["lastms"] = meta.getLastms(idx);
  out["nowms"] = meta.getNowms(idx);
  out["bps"] = meta.getBps(idx);
  out["maxbps"] = meta.getMaxBps(idx);
  if (meta.getMinKeepAway(idx)) out["jitter"] = meta.getMinKeepAway(idx);
  if (meta.hasLanguage(idx)) {
    out["lang"] = meta.getLang(idx);
    out["language"] = Encodings::ISO639::decode(meta.getLang(idx));
  }
  describePictureOrSound(meta, idx, out);
  if (type == "audio") out["size"] = meta.getSize(idx);
  if (type == "video") describeVideoCodec(codec, init, out);
}

void addDiagnostics(const Meta &meta, size_t idx, JSON::Value &out) {
  if (meta.getSourceTrack(idx) != kNoTrack) out["source"] = meta.getSourceTrack(idx);
  out["pid"] = meta.isClaimedBy(idx);
  out["mask"] = meta.trackValid(idx);
  if (meta.getType(idx) != "video") return;
  const KeyStatistics statistics(meta, idx);
  out["keys"] = statistics.toJSON();
  // Only the first issue is passed on, which is the gravest because issues() orders them that way.
  if (const auto issues = statistics.issues(""); !issues.empty()) out["issues"].append(issues.front());
}

void describeStream(const Meta &meta, JSON::Value &out) {
  // A stream that is not live always counts as vod, so at least one of the two flags is set. A
  // live stream with getVod() set is reported as "live+vod".
  const bool live = meta.getLive(), vod = meta.getVod() || !live;
  if (live) out["live"] = 1;
  if (vod) out["vod"] = 1;
  out["type"] = !live ? "vod" : vod ? "live+vod" : "live";
  if (meta.getUTCOffset()) {
    out["unixoffset"] = meta.getUTCOffset();
  } else if (live) {
    // Unix time minus time since boot is the moment of boot; adding the stream's offset gives the
    // Unix time of packet time 0. With clocks at 1000000 and 400000 and an offset of 50000, the
    // result is 650000.
    out["unixoffset"] = meta.getBootMsOffset() + Util::unixMS() - Util::bootMS();
  }
  out["version"] = kHeaderVersion;
  if (meta.getMaxKeepAway()) out["maxkeepaway"] = meta.getMaxKeepAway();
  if (meta.getBufferWindow()) out["buffer_window"] = meta.getBufferWindow();
  if (!meta.getSource().empty()) out["source"] = meta.getSource();
}

void describeTrackHealth(const Meta &meta, size_t idx, JSON::Value &out) {
  out["idx"] = idx;
  out["id"] = meta.getID(idx);
  out["jitter"] = meta.getMinKeepAway(idx);
  // The rate is multiplied by 8 before the integer division, so 250000 gives 1953.
  out["kbits"] = meta.getBps(idx) * 8 / 1024;
  out["codec"] = meta.getCodec(idx);
  out["buffer"] = meta.getDuration(idx);
  if (const size_t source = meta.getSourceTrack(idx); source != kNoTrack) {
    // A source that is no longer valid is reported by its number instead of being looked up for an
    // identifier.
    out["source"] = meta.trackValid(source) ? meta.getTrackIdentifier(source) : "Invalid track " + to_string(source);
  }
  describePictureOrSound(meta, idx, out);
  if (meta.getType(idx) == "video") out["bframes"] = meta.hasBFrames(idx);
}

const char *hlsIssue(const Meta &meta, const Meta::TrackSet &tracks) {
  const auto has = [&](std::string_view codec) {
    return std::ranges::any_of(tracks, [&](size_t idx) { return meta.getCodec(idx) == codec; });
  };
  // Nothing is reported for a single track, or when AAC and H264 are both present or both absent.
  // Two AAC tracks give "HLS no video!".
  if (tracks.size() < 2 || has("AAC") == has("H264")) return "";
  return has("AAC") ? "HLS no video!" : "HLS no audio!";
}

} // namespace

void Meta::toJSON(JSON::Value &out, bool skipDynamic, bool tracksOnly, bool allTracks) const {
  if (!skipDynamic) VESK_LOG(Warn, "Skipping dynamic stuff even though skipDynamic is set to false");
  JSON::Value tracks;
  tracks.null();
  uint64_t jitter = 0;
  bool anyBFrames = false;
  for (const size_t idx : usableTracks(allTracks ? 0xFF : trackValidMask.load(), false)) {
    JSON::Value &description = tracks[getTrackIdentifier(idx, true)];
    describeTrackForPlayers(*this, idx, description);
    if (allTracks) addDiagnostics(*this, idx, description);
    // Missed fragments are listed only on request, for live streams, and when there are some.
    if (!skipDynamic && getLive() && getMissedFragments(idx)) description["missed_frags"] = getMissedFragments(idx);
    if (reordersFrames(idx)) {
      description["bframes"] = 1;
      anyBFrames = true;
    }
    jitter = std::max(jitter, getMinKeepAway(idx));
  }
  // This form returns the bare track map; the stream-wide jitter and frame order gathered above
  // are dropped.
  if (tracksOnly) {
    out = std::move(tracks);
    return;
  }
  out.null();
  if (tracks.size()) out["tracks"] = std::move(tracks);
  if (jitter) out["jitter"] = jitter;
  out["bframes"] = anyBFrames ? 1 : 0;
  describeStream(*this, out);
}

void Meta::getHealthJSON(JSON::Value &out) const {
  out.null();
  std::string issues;
  uint64_t jitter = 0, buffer = 0;
  const TrackSet tracks = getValidTracks();
  for (const size_t idx : tracks) {
    const std::string name = getTrackIdentifier(idx, true);
    const KeyStatistics statistics(*this, idx);
    out["tracks"].append(name);
    out[name]["keys"] = statistics.toJSON();
    describeTrackHealth(*this, idx, out[name]);
    buffer = std::max(buffer, getDuration(idx));
    // Tracks with embedded frames and tracks derived from another are still listed and still count
    // towards the buffer, but they add neither jitter nor issues to the stream's totals.
    if (hasEmbeddedFrames(idx) || getSourceTrack(idx) != kNoTrack) continue;
    jitter = std::max(jitter, getMinKeepAway(idx));
    for (const std::string &issue : statistics.issues(getCodec(idx) + " ")) issues += issue + " ";
  }
  if (jitter > kHighJitterMs) issues += "High jitter (" + to_string(jitter) + "ms)! ";
  issues += hlsIssue(*this, tracks);
  out["jitter"] = jitter;
  out["buffer"] = buffer;
  if (getMaxKeepAway()) out["maxkeepaway"] = getMaxKeepAway();
  if (!issues.empty()) out["issues"] = issues;
}

} // namespace KXSC
