/*
 * Writes an HLS media playlist by moving one shared cursor, the FragmentData, over the fragments
 * of the timing track. The range is chosen first; the header tags may then move the cursor past
 * skipped segments, the fragment loop takes it to the end, and the ending tags read what the last
 * round left behind. The steps therefore depend on their order. Live low-latency playlists also
 * list parts and announce the next one, while on-demand ones are closed with an end tag.
 */
#include "hls/media_playlist.h"

#include "base/timing.h"
#include "connector/comms.h"
#include "hls/live_edge.h"
#include "hls/playlist_tools.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace HLS {
namespace {

// EXT-X-SKIP needs a playlist of at least this version, so the skip tag is tied to it as well.
constexpr uint16_t kDeltaUpdateVersion = 9;
/// How much a delta update keeps, in target durations.
constexpr uint32_t kSkipBoundary = 6;

/// The URI of a segment, or of one of its parts when `partSuffix` is a dot and its number.
std::string chunkUri(const TrackData &trackData, uint64_t startTime, const std::string &partSuffix, uint64_t msn,
                     uint64_t duration) {
  using std::to_string;
  // Start 12000, part 1 and fragment 7 on timing track 1 give chunk_12000.1, the extension, and
  // then ?msn=7&mTrack=1&dur=500. A whole segment has no part suffix.
  return trackData.urlPrefix + "chunk_" + to_string(startTime) + partSuffix + trackData.segmentExt +
         "?msn=" + to_string(msn) + "&mTrack=" + to_string(trackData.timingTrack) + "&dur=" + to_string(duration) +
         tokenParameter(trackData.token);
}

std::string keyTag(const std::string &method) { return "#EXT-X-KEY:METHOD=" + method + ",URI=\"asd\""; }

bool hasParts(const TrackData &trackData) { return trackData.isLive && !trackData.noLLHLS; }

/// How many fragments are left to list, the current one included.
uint64_t fragmentsLeft(const FragmentData &fragmentData) {
  // At fragment 7 with an end of 10 this is 3. It is 1 on the last fragment, which is how the
  // growing one of a live stream is recognised, and 0 once the loop is done.
  return minusOrZero(fragmentData.lastFrag, fragmentData.msn);
}

bool keyStartsAt(const KXSC::Meta &meta, const KXSC::Keys &keys, size_t track, uint64_t time) {
  const size_t key = meta.getKeyIndexForTime(static_cast<uint32_t>(track), time);
  // The key found for a time need not start at it, hence the comparison; the bound is tested first
  // so that no key past the end is read.
  return key < keys.getEndValid() && keys.getTime(key) == time;
}

} // namespace

// Any other value, an absent directive included, gets a full playlist.
uint16_t calcManifestVersion(const std::string &skip) { return skip == "YES" ? kDeltaUpdateVersion : 6; }

uint32_t hlsSkipBoundary(uint32_t targetDuration) { return targetDuration * kSkipBoundary; }

void populateFragmentData(const KXSC::Meta &meta, const SelectedTracks &tracks, FragmentData &fragmentData,
                          const TrackData &trackData, const KXSC::Fragments &fragments, const KXSC::Keys &keys) {
  fragmentData.lastMs = liveEdge(meta, tracks, trackData);
  fragmentData.msn = fragmentData.firstFrag = fragments.getFirstValid();
  fragmentData.lastFrag = fragments.getEndValid();
  // Start and duration are set again for each fragment that is listed, so these values last only
  // when none is.
  fragmentData.startTime = startOf(fragments, keys, fragmentData.msn);
  fragmentData.duration = durationOf(fragments, fragmentData.msn);
  // The oldest fragments of a live stream may be gone before the client asks for them.
  constexpr uint64_t kExpiring = 2;
  // The limit has a slack of two fragments. With a limit of 20, 22 fragments are all kept, but 30
  // from 100 to 129 are cut to start at 110.
  if (trackData.listLimit && minusOrZero(fragmentsLeft(fragmentData), kExpiring) > trackData.listLimit) {
    fragmentData.msn = fragmentData.lastFrag - trackData.listLimit;
  }
  // More than two fragments must be left, or the lower bound of the clamp would pass the upper
  // one. From 110 with an end of 130 the range is 112 to 129: an initial number of 105 gives 112,
  // 124 stays, and 500 gives 129.
  if (trackData.isLive && fragmentsLeft(fragmentData) > kExpiring) {
    fragmentData.msn = std::clamp(trackData.initialMsn, fragmentData.msn + kExpiring, fragmentData.lastFrag - 1);
  }
}

void addMediaBasicTags(std::ostream &out, uint16_t version) {
  out << "#EXTM3U\r\n#EXT-X-VERSION:" << version << "\r\n";
}

void addServerSupportTags(std::ostream &out, const TrackData &trackData) {
  if (!hasParts(trackData)) return;
  // The hold-back is three part targets, 3 * 0.504, the least that HLS allows. The part target
  // must not be below the length of a part, so a larger kPartMs needs both numbers raised.
  out << "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,CAN-SKIP-UNTIL=" << hlsSkipBoundary(trackData.targetDuration)
      << ",PART-HOLD-BACK=1.512\r\n#EXT-X-PART-INF:PART-TARGET=0.504\r\n";
}

void addInitTags(std::ostream &out, const TrackData &trackData) {
  // MPEG-TS segments carry their own setup data, so they have no initialisation segment to point
  // to.
  if (trackData.segmentExt == ".ts") return;
  out << "#EXT-X-MAP:URI=\"" << trackData.urlPrefix << "init" << trackData.segmentExt
      << tokenParameter(trackData.token, '?') << "\"\r\n";
}

void addEncriptionTags(std::ostream &out, const std::string &method) {
  if (!method.empty()) out << keyTag(method) << "\r\n";
}

void hlsManifestMediaEncriptionTags(const KXSC::Meta &meta, std::ostream &out, size_t track) {
  const std::string scheme = meta.getEncryption(track);
  out << "\r\n" << (scheme.empty() ? "#EXT-X-KEY:METHOD=NONE" : keyTag(scheme));
}

void addTargetDuration(std::ostream &out, uint32_t seconds) { out << "#EXT-X-TARGETDURATION:" << seconds << "\r\n"; }

void addMsnTag(std::ostream &out, uint64_t msn) { out << "#EXT-X-MEDIA-SEQUENCE:" << msn << "\r\n"; }

void addMediaSkipTag(std::ostream &out, FragmentData &fragmentData, const TrackData &, uint16_t version) {
  // Eight fragments stay listed: with 30 left 22 are skipped, and with 8 or fewer none are, so the
  // playlist is written in full.
  const uint64_t skipped = minusOrZero(fragmentsLeft(fragmentData), kSkipBoundary + 2);
  if (version < kDeltaUpdateVersion || !skipped) return;
  out << "#EXT-X-SKIP:SKIPPED-SEGMENTS=" << skipped << "\r\n";
  fragmentData.msn += skipped;
}

void addStartingMetaTags(std::ostream &out, FragmentData &fragmentData, const TrackData &trackData,
                         const HlsSpecData &specData) {
  const uint16_t version = calcManifestVersion(specData.hlsSkip);
  addMediaBasicTags(out, version);
  addServerSupportTags(out, trackData);
  addInitTags(out, trackData);
  addEncriptionTags(out, trackData.encryptionMethod);
  addTargetDuration(out, trackData.targetDuration);
  // Written before the skip moves the cursor, because skipped segments still count in the
  // numbering: the client adds them to this number to place the first listed one.
  addMsnTag(out, trackData.isLive ? fragmentData.msn : fragmentData.firstFrag);
  addMediaSkipTag(out, fragmentData, trackData, version);
}

void addDateTimeTag(std::ostream &out, const std::string &prefix, uint64_t unixMs) {
  out << prefix << Util::getUTCStringMillis(unixMs) << "\r\n";
}

void addFragmentTag(std::ostream &out, const FragmentData &fragmentData, const TrackData &trackData) {
  // The format stays on the stream. A part of 500 ms is thus written as 0.5 on a fresh stream and
  // as 0.500 after the first segment tag; both mean the same.
  out << "#EXTINF:" << std::fixed << std::setprecision(3) << static_cast<double>(fragmentData.duration) / 1000
      << ",\r\n";
  if (trackData.isLive) {
    // Goes from media time to the boot clock and then to Unix time. This needs a start time
    // without an origin taken off, which the fragment loop ensures for live streams.
    addDateTimeTag(out,
                   "#EXT-X-PROGRAM-DATE-TIME:", trackData.systemBoot + trackData.bootMsOffset + fragmentData.startTime);
  }
  out << chunkUri(trackData, fragmentData.startTime, "", fragmentData.msn, fragmentData.duration) << "\r\n";
}

void addPartialTag(std::ostream &out, const KXSC::Meta &meta, const KXSC::Keys &keys, const FragmentData &fragmentData,
                   const TrackData &trackData, uint32_t part, uint32_t durationMs) {
  out << "#EXT-X-PART:DURATION=" << durationMs / 1000.0 << ",URI=\""
      << chunkUri(trackData, fragmentData.startTime, '.' + std::to_string(part), fragmentData.msn, durationMs) << '"';
  // Part 3 of a fragment from 12000 starts at 13500. A key later within the part does not make it
  // independent, as a player could not decode from the part's beginning.
  const uint64_t partStart = fragmentData.startTime + uint64_t{part} * kPartMs;
  if (trackData.markIndependent && keyStartsAt(meta, keys, trackData.timingTrack, partStart)) out << ",INDEPENDENT=YES";
  out << "\r\n";
}

void addPartialFragmentTags(std::ostream &out, const KXSC::Meta &meta, FragmentData &fragmentData,
                            const TrackData &trackData, const KXSC::Keys &keys) {
  const uint64_t age = minusOrZero(fragmentData.lastMs, fragmentData.startTime);
  // Both conditions are needed: the last four fragments keep their parts however old they are.
  // With a target of 5 seconds the age limit is 15000 ms.
  const bool tooOld = fragmentsLeft(fragmentData) >= 5 && age > uint64_t{trackData.targetDuration} * 3000;
  if (!hasParts(trackData) || tooOld) return;
  const auto fullParts = static_cast<uint32_t>(fragmentData.duration / kPartMs);
  const auto rest = static_cast<uint32_t>(fragmentData.duration % kPartMs);
  for (uint32_t part = 0; part < fullParts; ++part)
    addPartialTag(out, meta, keys, fragmentData, trackData, part, kPartMs);
  // A finished fragment of 6200 ms has 12 full parts and one of 200 ms. In the last fragment such
  // a rest is held back, since it may still grow into a full part.
  if (rest && fragmentsLeft(fragmentData) > 1) addPartialTag(out, meta, keys, fragmentData, trackData, fullParts, rest);
  // Kept after the loop for the ending tags, where it is the number of the part that comes next.
  fragmentData.partCount = fullParts;
}

void addMediaTags(std::ostream &out, const KXSC::Meta &meta, FragmentData &fragmentData, const TrackData &trackData,
                  const KXSC::Keys &keys) {
  addPartialFragmentTags(out, meta, fragmentData, trackData, keys);
  // The last fragment of a live stream may still grow, so its final duration is not known; until
  // another follows, it shows only as parts, or not at all without low latency.
  if (!trackData.isLive || fragmentsLeft(fragmentData) != 1) addFragmentTag(out, fragmentData, trackData);
}

void addMediaFragments(std::ostream &out, const KXSC::Meta &meta, FragmentData &fragmentData,
                       const TrackData &trackData, const KXSC::Fragments &fragments, const KXSC::Keys &keys) {
  // On demand the times count from the track's start: with a first time of 2000, a fragment at
  // 8000 is written as 6000. Live times stay as they are.
  const uint64_t origin = trackData.isLive ? 0 : meta.getFirstms(trackData.timingTrack);
  const uint64_t end = trackData.isLive ? fragmentData.lastMs : meta.getLastms(trackData.timingTrack);
  for (; fragmentData.msn < fragmentData.lastFrag; ++fragmentData.msn) {
    const uint64_t start = startOf(fragments, keys, fragmentData.msn);
    const uint64_t duration = durationOf(fragments, fragmentData.msn);
    fragmentData.startTime = minusOrZero(start, origin);
    // A growing fragment reports 0, so its length so far is used: from 18000 to a live edge of
    // 20400 is 2400 ms, or four full parts.
    fragmentData.duration = duration ? duration : minusOrZero(end, start);
    addMediaTags(out, meta, fragmentData, trackData, keys);
  }
}

void addPreloadHintTag(std::ostream &out, const FragmentData &fragmentData, const TrackData &trackData) {
  const std::string part = '.' + std::to_string(fragmentData.partCount);
  // The loop has left the cursor one past the last fragment, hence the 1 taken off, while the
  // start time is still that fragment's. After parts 0 to 3 the hint names part 4.
  out << "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\""
      << chunkUri(trackData, fragmentData.startTime, part, minusOrZero(fragmentData.msn, 1), kPartMs) << "\"\r\n";
}

void addAltRenditionReports(std::ostream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                            const FragmentData &fragmentData, const TrackData &trackData) {
  // Until the growing fragment has a whole part, the newest part is in the fragment before it.
  const uint64_t msn = minusOrZero(fragmentData.msn, fragmentData.partCount ? 1 : 2);
  const KXSC::Fragments fragments(meta.fragments(trackData.timingTrack));
  // Rounded up to count the short last part of a finished fragment: 6200 ms gives 13 parts.
  // Numbers start at 0, so 12 is reported.
  const uint64_t parts =
      fragmentData.partCount ? fragmentData.partCount : (durationOf(fragments, msn) + kPartMs - 1) / kPartMs;
  for (const auto &selected : tracks) {
    if (selected.first == trackData.timingTrack) continue;
    out << "#EXT-X-RENDITION-REPORT:URI=\"" << selected.first << "/index.m3u8\",LAST-MSN=" << msn
        << ",LAST-PART=" << minusOrZero(parts, 1) << "\r\n";
  }
}

void addLiveEndingTags(std::ostream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                       const FragmentData &fragmentData, const TrackData &trackData) {
  if (trackData.noLLHLS) return;
  addPreloadHintTag(out, fragmentData, trackData);
  addAltRenditionReports(out, meta, tracks, fragmentData, trackData);
}

void addVodEndingTags(std::ostream &out) { out << "#EXT-X-ENDLIST\r\n"; }

void addEndingTags(std::ostream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                   const FragmentData &fragmentData, const TrackData &trackData) {
  // The end tag tells a client to stop reloading, so a live playlist must not get it.
  if (trackData.isLive) {
    addLiveEndingTags(out, meta, tracks, fragmentData, trackData);
  } else {
    addVodEndingTags(out);
  }
}

} // namespace HLS
