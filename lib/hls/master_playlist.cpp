/*
 * Sorts the selected tracks by kind, then writes the tags of an HLS master playlist as text,
 * renditions first and variants last. That order matters: the audio step gathers the codec strings
 * and the highest rate that the video variants then declare. The video tracks are kept twice, as a
 * set and by picture size, and the second form decides whether the variants are made of video or
 * of audio. State passes only through arguments, and one scratch stream is reused for building
 * group ids.
 */
#include "hls/master_playlist.h"

#include "connector/comms.h"
#include "hls/playlist_tools.h"
#include "stream/codec_string.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace HLS {
namespace {

/// The text without what would end a quoted attribute or its line.
std::string quotable(std::string text) {
  // Taken as unsigned, bytes from 0x80 up are not below the space, so UTF-8 text comes through
  // whole.
  std::erase_if(text, [](unsigned char byte) { return byte == '"' || byte < ' ' || byte == 0x7F; });
  return text;
}

/// What follows the track numbers in the URI of a media playlist.
std::string playlistUriEnd(const MasterData &masterData, uint64_t iMsn) {
  // The choice against low latency travels in the URI, so that it is still known when the media
  // playlist is requested.
  return "/index.m3u8?mTrack=" + std::to_string(masterData.mainTrack) + "&iMsn=" + std::to_string(iMsn) +
         tokenParameter(masterData.token) + (masterData.noLLHLS ? "&llhls=0" : "");
}

// The rendition tags, the AUDIO attribute and the variant URI all ask this, so they agree on
// whether the audio is apart. Two audio tracks are not muxed, whatever the setting.
bool audioIsMuxed(const MasterData &masterData, const TrackSet &audioSet) {
  return masterData.muxSingleAudio && audioSet.size() == 1;
}

std::string codecStringOf(const KXSC::Meta &meta, size_t track) {
  return Util::codecString(meta.getCodec(track), meta.getInit(track), false);
}

// The highest rate and not the sum, as a client plays one rendition of a group at a time. An empty
// set gives 0.
uint64_t highestRate(const KXSC::Meta &meta, const TrackSet &tracks) {
  uint64_t rate = 0;
  for (const size_t track : tracks) rate = std::max<uint64_t>(rate, meta.getBps(track));
  return rate;
}

/// Never 0, also for a track whose rate is not known yet.
uint64_t variantBitRate(const KXSC::Meta &meta, size_t track, uint64_t extraRate) {
  // From bytes to bits: a track of 250000 with 16000 extra gives 2128000. An unknown rate with
  // nothing extra gives 5 * 8 = 40.
  return (extraRate + std::max<uint64_t>(meta.getBps(track), 5)) * 8;
}

} // namespace

void addMasterManifest(std::stringstream &out, const KXSC::Meta &meta, const SelectedTracks &tracks,
                       const MasterData &masterData) {
  std::stringstream scratch;
  TrackSet video, audio, subtitles;
  VideoGroups groups;
  // The sets and groups must be filled before anything is written, because the tags of one kind
  // depend on how many tracks there are of another.
  sortTracks(meta, tracks, scratch, video, audio, subtitles, groups);
  const uint64_t iMsn = getInitFragment(meta, masterData);
  const auto count = [](const TrackSet &set) { return static_cast<uint32_t>(set.size()); };

  addMasterBasicTags(out);
  addVidTags(out, scratch, meta, masterData, video, groups, iMsn, count(audio));
  std::set<std::string> codecs;
  const uint64_t audioRate = addAudTags(out, codecs, meta, masterData, audio, iMsn, count(video));
  const uint64_t subtitleRate = addSubTags(out, meta, masterData, subtitles, iMsn);
  if (groups.empty()) {
    addAudInfStreamTags(out, meta, masterData, audio, iMsn);
  } else {
    addVidInfStreamTags(out, meta, masterData, codecs, video, audio, groups, audioRate + subtitleRate, iMsn,
                        count(subtitles));
  }
}

void sortTracks(const KXSC::Meta &meta, const SelectedTracks &tracks, std::stringstream &scratch, TrackSet &videoSet,
                TrackSet &audioSet, TrackSet &subtitleSet, VideoGroups &groups) {
  for (const auto &selected : tracks) {
    const size_t track = selected.first;
    const std::string type = meta.getType(track);
    if (type == "video") {
      videoSet.insert(track);
      // The id is read back from the scratch stream at once, since the next video track overwrites
      // it.
      getGroupId(scratch, meta, track);
      groups.emplace(scratch.str(), track);
    }
    if (type == "audio") audioSet.insert(track);
    // Subtitles are known by their codec and not by their type.
    if (meta.getCodec(track) == "subtitle") subtitleSet.insert(track);
  }
}

void getGroupId(std::stringstream &out, const KXSC::Meta &meta, size_t track) {
  // Without this the id would be added to the previous one. The result reads like vid-1920x1080.
  out.str("");
  out << groupIdPrefix << meta.getWidth(track) << 'x' << meta.getHeight(track);
}

uint64_t getInitFragment(const KXSC::Meta &meta, const MasterData &masterData) {
  constexpr uint64_t kLeastLeadMs = 1500;
  if (!meta.getLive()) return 0;
  const KXSC::Fragments fragments(meta.fragments(masterData.mainTrack));
  const KXSC::Keys keys = meta.getKeys(masterData.mainTrack, false);
  const uint64_t first = fragments.getFirstValid();
  // With fragments 100 to 119 valid, the end is 120: a limit of 6 starts at 114, and without low
  // latency the start is 110. A stream with fewer fragments than the limit starts at its first
  // one.
  const uint64_t start =
      std::max(first, minusOrZero(fragments.getEndValid(), masterData.noLLHLS ? 10 : getLiveLengthLimit(masterData)));
  const uint64_t lead = minusOrZero(meta.getLastms(masterData.mainTrack), startOf(fragments, keys, start));
  // When the newest media is less than 1500 ms past the chosen start, one fragment more is taken,
  // so 114 becomes 113. The start never moves before the first valid fragment.
  return lead < kLeastLeadMs && start > first ? start - 1 : start;
}

uint16_t getLiveLengthLimit(const MasterData &masterData) {
  // Browsers on iPhones match too, as their user agent says "like Mac OS X". An empty user agent
  // gets 6.
  return masterData.userAgent.find(" Mac OS ") == std::string::npos ? 6 : 3;
}

bool checkFramesAlignment(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData, size_t track) {
  // Every media playlist is cut at the main track's fragments, so a track with other key times
  // could not start cleanly at those cuts. The main track needs no comparison with itself.
  if (track == masterData.mainTrack || meta.keyTimingsMatch(masterData.mainTrack, track)) return true;
  out << "## NOTE: Track " << track << " is available, but ignored because it is not aligned with track "
      << masterData.mainTrack << ".\r\n";
  return false;
}

void addMasterBasicTags(std::stringstream &out) {
  out.str("");
  out << "#EXTM3U\r\n#EXT-X-INDEPENDENT-SEGMENTS\r\n";
}

void addExtXMediaTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData, size_t track,
                      const std::string &type, const std::string &groupId, uint64_t iMsn) {
  // Cleaned before the test below, so a language of nothing but removed characters also counts as
  // unknown.
  const std::string language = quotable(meta.getLang(track));
  const bool unknown = language.empty() || language == "und";
  // Track 3 without a language becomes und-3, and its name ends in -3; with "en" both use en. The
  // number keeps tracks of unknown language apart.
  const std::string label = unknown ? std::to_string(track) : language;
  out << "#EXT-X-MEDIA:TYPE=" << type << ",GROUP-ID=\"" << groupId << "\",LANGUAGE=\"" << (unknown ? "und-" : "")
      << label << "\",NAME=\"" << quotable(meta.getCodec(track)) << '-' << label << "\",URI=\"" << track
      << playlistUriEnd(masterData, iMsn) << "\"\r\n";
}

void addVidTags(std::ostream &out, std::stringstream &scratch, const KXSC::Meta &meta, const MasterData &masterData,
                const TrackSet &videoSet, const VideoGroups &groups, uint64_t iMsn, uint32_t audioCount) {
  if (audioCount) return;
  for (const size_t track : videoSet) {
    getGroupId(scratch, meta, track);
    if (groups.count(scratch.str()) > 1 && checkFramesAlignment(out, meta, masterData, track)) {
      addExtXMediaTags(out, meta, masterData, track, "VIDEO", scratch.str(), iMsn);
    }
  }
}

uint64_t addAudTags(std::ostream &out, std::set<std::string> &codecs, const KXSC::Meta &meta,
                    const MasterData &masterData, const TrackSet &audioSet, uint64_t iMsn, uint32_t videoCount) {
  // Without video the audio tracks become variants of their own, so they are neither renditions
  // nor an extra rate.
  if (!videoCount) return 0;
  for (const size_t track : audioSet) {
    if (!audioIsMuxed(masterData, audioSet)) addExtXMediaTags(out, meta, masterData, track, "AUDIO", "aud", iMsn);
    // Muxed audio is collected too, because the variant must still declare its codec. The set
    // keeps tracks of the same codec from naming it twice.
    codecs.insert(codecStringOf(meta, track));
  }
  return highestRate(meta, audioSet);
}

uint64_t addSubTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData,
                    const TrackSet &subtitleSet, uint64_t iMsn) {
  for (const size_t track : subtitleSet) addExtXMediaTags(out, meta, masterData, track, "SUBTITLES", "sub", iMsn);
  return highestRate(meta, subtitleSet);
}

void addVidInfStreamTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData,
                         const std::set<std::string> &codecs, const TrackSet &videoSet, const TrackSet &audioSet,
                         const VideoGroups &groups, uint64_t extraRate, uint64_t iMsn, uint32_t subtitleCount) {
  std::string extraCodecs;
  for (const std::string &codec : codecs) extraCodecs += ',' + codec;
  for (const size_t track : videoSet) {
    // The groups are keyed by id, so the track is looked for among the values; the key found
    // supplies the resolution below.
    const auto group = std::ranges::find(groups, track, &VideoGroups::value_type::second);
    // The alignment check may write a comment line, so it has to come before the variant's tag
    // line is begun.
    if (group == groups.end() || !checkFramesAlignment(out, meta, masterData, track)) continue;
    addInfMainTag(out);
    // These optional attributes end in a comma because CODECS follows them without one; those
    // after CODECS bring their own in front.
    if (!audioSet.empty() && !audioIsMuxed(masterData, audioSet)) out << "AUDIO=\"aud\",";
    if (subtitleCount) out << "SUBTITLES=\"sub\",";
    addInfCodecsTag(out, meta, track, extraCodecs);
    // Without its prefix, the id vid-1280x720 is the resolution 1280x720.
    addInfResolFrameRate(out, meta, group->first.substr(groupIdPrefix.size()), track);
    addInfBWidthTag(out, variantBitRate(meta, track, extraRate));
    // Must directly follow the tag line, which the bandwidth has just ended: HLS takes the next
    // URI line as the variant's.
    addInfTrackTag(out, masterData, audioSet, track, iMsn, true, true);
  }
}

void addAudInfStreamTags(std::ostream &out, const KXSC::Meta &meta, const MasterData &masterData,
                         const TrackSet &audioSet, uint64_t iMsn) {
  for (const size_t track : audioSet) {
    addInfMainTag(out);
    addInfCodecsTag(out, meta, track, "");
    addInfBWidthTag(out, variantBitRate(meta, track, 0));
    addInfTrackTag(out, masterData, audioSet, track, iMsn, true, false);
  }
}

void addInfMainTag(std::ostream &out) { out << "#EXT-X-STREAM-INF:"; }

void addInfCodecsTag(std::ostream &out, const KXSC::Meta &meta, size_t track, const std::string &extraCodecs) {
  out << "CODECS=\"" << codecStringOf(meta, track) << extraCodecs << '"';
}

void addInfResolFrameRate(std::ostream &out, const KXSC::Meta &meta, const std::string &resolution, size_t track) {
  out << ",RESOLUTION=" << resolution;
  // The rate is in frames per 1000 seconds: 29970 is written as 29.97 and 25000 as 25. A rate of 0
  // leaves the attribute out.
  if (const uint64_t fpks = meta.getFpks(track)) {
    out << ",FRAME-RATE=" << std::defaultfloat << std::setprecision(12) << static_cast<double>(fpks) / 1000;
  }
}

void addInfBWidthTag(std::ostream &out, uint64_t bitsPerSecond) {
  // Adding 50 rounds to the nearest whole number. For 2128000 bits per second the peak is given as
  // 2766400 and the average as 2340800.
  const auto percent = [bitsPerSecond](uint64_t share) { return (bitsPerSecond * share + 50) / 100; };
  out << ",BANDWIDTH=" << percent(130) << ",AVERAGE-BANDWIDTH=" << percent(110) << "\r\n";
}

void addInfTrackTag(std::ostream &out, const MasterData &masterData, const TrackSet &audioSet, size_t track,
                    uint64_t iMsn, bool enabled, bool isVideo) {
  out << (enabled ? "" : "## DISABLED: ") << track;
  // Video track 1 with the lone audio track 2 gives 1_2/index.m3u8. Reading the first element is
  // sound here, as muxing requires a set of exactly one.
  if (isVideo && audioIsMuxed(masterData, audioSet)) out << '_' << *audioSet.begin();
  out << playlistUriEnd(masterData, iMsn) << "\r\n";
}

} // namespace HLS
