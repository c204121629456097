/*
 * Registers tracks in the stream's metadata from FLV tags. A script tag leaves its values in the
 * store, and a later audio or video tag combines them with its own header when its track is first
 * described. Once the caller's track is set, tags no longer change the description, so script
 * values count only if they arrive before that.
 */
#include "base/strings.h"
#include "base/threads.h"
#include "formats/amf.h"
#include "formats/flv_layout.h"
#include "stream/kxsc_meta.h"

namespace FLV {
namespace {

/// `fallback` stands in for a number that is negative, above `limit`, or none at all.
uint64_t wholeNumber(double number, uint32_t limit, uint64_t fallback = 0) {
  // NaN fails both comparisons and so gives the fallback, like -1 does.
  return number >= 0 && number <= limit ? static_cast<uint64_t>(number) : fallback;
}

uint64_t stored(const AMF::Object &store, std::string_view name, uint32_t limit, uint64_t fallback = 0) {
  return store.hasContent(name) ? wholeNumber(store.getContentP(name)->NumValue(), limit, fallback) : fallback;
}

/// The name stands first in files, and behind "@setDataFrame" from publishers.
void keepMetadata(const AMF::Object &script, AMF::Object &store) {
  for (const uint32_t index : {0, 1}) {
    if (script.getContentP(index)->StrValue() != "onMetaData") continue;
    store = script.getContent(index + 1);
    return;
  }
}

/// An enhanced header has no rate, size or channels: the track derives them from its init data where it can.
void describeAudio(const Tag &tag, const AMF::Object &store, KXSC::TrackMetadata &track) {
  track.type = "audio";
  track.codec = tag.getAudioCodec();
  if (!EnhancedHeader::of(tag)) {
    const uint8_t lead = Util::bigEndianAt(Util::asBytes(tag.payload()), 0, 1);
    const Sound *sound = soundOf(lead >> 4);
    // A format with a rate of its own overrides the two rate bits, which can name just four
    // classes.
    track.rate = sound && sound->fixedRate ? sound->fixedRate : kClassRates[lead >> 2 & 3];
    track.size = lead & kSixteenBits ? 16 : 8;
    track.channels = lead & kStereo ? 2 : 1;
  }
  // Stored values win over the header, which is coarser: it has no class for 48000. What the
  // header gave remains as the fallback.
  track.rate = stored(store, "audiosamplerate", UINT32_MAX, track.rate);
  track.size = stored(store, "audiosamplesize", UINT16_MAX, track.size);
  if (store.hasContent("stereo")) track.channels = store.getContentP("stereo")->NumValue() == 1 ? 2 : 1;
}

void describeVideo(const Tag &tag, const AMF::Object &store, KXSC::TrackMetadata &track) {
  track.type = "video";
  track.codec = tag.getVideoCodec();
  track.width = stored(store, "width", UINT32_MAX);
  track.height = stored(store, "height", UINT32_MAX);
  const AMF::Object &rate = *store.getContentP("videoframerate");
  // The rate may be text instead of a number; "25 fps" then counts as 25 and is kept as 25000, in
  // frames per 1000 seconds.
  const double fps = rate.NumValue() != 0 ? rate.NumValue() : Util::leadingInteger(rate.StrValue());
  track.fpks = wholeNumber(fps * 1000, UINT32_MAX);
}

} // namespace

void Tag::toMeta(KXSC::Meta &meta, AMF::Object &store, size_t &track,
                 const std::map<std::string, std::string> &params) const {
  if (meta.getVod() && track == KXSC::kNoTrack) track = meta.trackIDToIndex(getTrackID(), Util::getPid());
  // Done before the early return, so new script values reach the store even when the track is
  // known.
  if (type() == ScriptTag) keepMetadata(AMF::parse(payload()), store);
  if (track != KXSC::kNoTrack) return;

  KXSC::TrackMetadata description;
  switch (type()) {
  case AudioTag: describeAudio(*this, store, description); break;
  case VideoTag: describeVideo(*this, store, description); break;
  case ScriptTag:
    description.type = "meta";
    description.codec = "JSON";
    break;
  default: return;
  }
  if (const auto lang = params.find("lang"); lang != params.end()) description.lang = lang->second;
  if (needsInitData() && isInitData()) description.init.assign(getData(), getDataLen());
  track = meta.addOrResumeTrack(description);
  // The ID ties the track to its tags: for VoD, trackIDToIndex above looks it up by this ID on a
  // later call.
  if (track != KXSC::kNoTrack) meta.setID(track, getTrackID());
}

void Tag::toMeta(KXSC::Meta &meta, AMF::Object &store) const {
  size_t track = KXSC::kNoTrack;
  toMeta(meta, store, track, {});
}

} // namespace FLV
