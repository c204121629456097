/*
 * Builds FLV tags from packets, init data, stream metadata and RTMP messages. Each loader chooses
 * the header bytes that go before the data, and Tag::assemble then lays out tag header, payload
 * header and data in the tag's buffer. An empty payload header from a helper means that the codec
 * cannot be written in that form, and the loader returns false. Metadata and RTMP messages pass an
 * empty one on purpose, as their data is already the whole payload.
 */
#include "base/byte_writer.h"
#include "base/log.h"
#include "formats/amf.h"
#include "formats/flv_layout.h"
#include "formats/rtmpchunks.h"
#include "stream/kxsc_meta.h"

namespace FLV {
namespace {

// The functions that give the header of an audio or video payload give nothing for a codec without that form.

std::string headOf(std::initializer_list<int> bytes) { return {bytes.begin(), bytes.end()}; }

std::optional<uint8_t> videoCodecId(std::string_view codec) {
  const auto found = std::ranges::find(kVideoCodecs, codec, &Codec::Name::text);
  return found == std::end(kVideoCodecs) ? std::nullopt : std::optional<uint8_t>(found->first);
}

std::string legacyVideoHead(std::string_view codec, FrameType frame, PacketType packet, int64_t offset) {
  const auto id = videoCodecId(codec);
  if (!id) return {};
  // The frame type fills the high four bits and the codec the low four: an AVC keyframe starts
  // with 0x17. AVC alone adds a packet type and a three-byte time offset.
  std::string head = headOf({frame << 4 | *id});
  if (*id == Avc) Util::appendBigEndian(head += static_cast<char>(packet), offset, 3);
  return head;
}

std::string legacyAudioHead(std::string_view codec, uint32_t rate, unsigned size, unsigned channels,
                            PacketType packet) {
  const Sound *chosen = nullptr;
  // The first entry for the codec is the default, whatever its rate; a later one replaces it when
  // its fixed rate is exactly the track's.
  for (const Sound &sound : kSounds)
    if (sound.codec == codec && (!chosen || sound.fixedRate == rate)) chosen = &sound;
  if (!chosen) return {};
  // Takes the highest class that does not exceed the rate, or the lowest class when all do. With
  // classes near 5.5, 11, 22 and 44 kHz, 32000 falls to 22 and 48000 to 44.
  int rateClass = std::size(kClassRates) - 1;
  while (rateClass > 0 && rate < kClassRates[rateClass]) --rateClass;
  // The header has one bit each for size and channels, so 24-bit sound is marked as 16-bit and six
  // channels as stereo.
  const int lead = chosen->format << 4 | rateClass << 2 | (size != 8 ? kSixteenBits : 0) | (channels > 1 ? kStereo : 0);
  return chosen->format == Aac ? headOf({lead, packet}) : headOf({lead});
}

// Makes the header for init data. A negative track gives the plain form, 0x90 and the FourCC.
// Otherwise the first byte names the multitrack packet, and the real packet type moves to a second
// byte beside the track layout: video track 2 gives 96 00, the FourCC, then 02. A codec that is
// unknown or not marked as written gives nothing.
std::string enhancedStartHead(std::span<const FourCC> table, std::string_view codec, PacketType multitrack, int track) {
  // An enhanced keyframe and enhanced audio happen to start with the same nibble.
  constexpr int kLead = EnhancedAudio << 4;
  static_assert(kLead == (kEnhancedVideo | KeyFrame << 4));
  const auto found = std::ranges::find(table, codec, &FourCC::codec);
  if (found == table.end() || !found->written) return {};
  if (track < 0) return headOf({kLead | SequenceStart}).append(found->code);
  return headOf({kLead | multitrack, OneTrack << 4 | SequenceStart}).append(found->code) + static_cast<char>(track);
}

FrameType frameTypeOf(const KXSC::Packet &packet) {
  // Tested first, so a packet with both flags counts as disposable.
  if (packet.getFlag("disposableframe")) return DisposableFrame;
  return packet.getFlag("keyframe") ? KeyFrame : InterFrame;
}

// Bytes per second times 8 / 1024, which is a division by 128: 128000 gives 1000.
double kilobitsPerSecond(const KXSC::Meta &meta, size_t track) { return meta.getBps(track) / 128.0; }

void describeVideo(AMF::Object &values, const KXSC::Meta &meta, size_t track) {
  values.addContent({"hasVideo", 1.0, AMF::Amf0Bool});
  if (const auto id = videoCodecId(meta.getCodec(track))) values.addContent("videocodecid", *id);
  values.addContent("width", meta.getWidth(track));
  values.addContent("height", meta.getHeight(track));
  values.addContent("videoframerate", meta.getFpks(track) / 1000.0);
  values.addContent("videodatarate", kilobitsPerSecond(meta, track));
}

void describeAudio(AMF::Object &values, const KXSC::Meta &meta, size_t track) {
  values.addContent({"hasAudio", 1.0, AMF::Amf0Bool});
  values.addContent("audiodelay", 0.0);
  if (meta.getCodec(track) == "AAC") values.addContent("audiocodecid", "mp4a");
  if (meta.getCodec(track) == "MP3") values.addContent("audiocodecid", "mp3");
  values.addContent("audiochannels", meta.getChannels(track));
  values.addContent("audiosamplerate", meta.getRate(track));
  values.addContent("audiosamplesize", meta.getSize(track));
  values.addContent("audiodatarate", kilobitsPerSecond(meta, track));
}

} // namespace

bool Tag::assemble(uint8_t type, uint64_t time, std::string_view head, std::string_view data) {
  const size_t size = head.size() + data.size();
  // The size field has three bytes, so too large a payload is refused before the tag is changed.
  if (size > kLargestPayload) return false;
  tagLength = kTagHeaderSize + size + kTrailerSize;
  if (!checkBufferSize()) return false;
  store(0, type, 1);
  store(1, size, 3);
  tagTime(time);
  store(8, 0, 3); // the stream id
  std::ranges::copy(data, std::ranges::copy(head, tagBytes + kTagHeaderSize).out);
  setLen();
  return true;
}

bool Tag::KXSCLoader(const KXSC::Packet &packet, const KXSC::Meta &meta, size_t track) {
  // A packet refused for its track or codec leaves an empty tag, not the previous one.
  tagLength = 0;
  if (track == KXSC::kNoTrack) {
    VESK_LOG(Warn, "packet with invalid track id found!");
    return false;
  }
  const std::string kind = meta.getType(track), codec = meta.getCodec(track);
  std::string head;
  if (kind == "video") head = legacyVideoHead(codec, frameTypeOf(packet), CodedFrames, packet.getInt("offset"));
  if (kind == "audio")
    head = legacyAudioHead(codec, meta.getRate(track), meta.getSize(track), meta.getChannels(track), CodedFrames);
  const char *data = nullptr;
  size_t size = 0;
  packet.getString("data", data, size);
  return !head.empty() && assemble(kind == "video" ? VideoTag : AudioTag, packet.getTime(), head, {data, size});
}

bool Tag::KXSCVideoInit(const std::string &codec, const std::string &init, int track) {
  const std::string head = codec == "H264" && track < 0
                               ? legacyVideoHead(codec, KeyFrame, SequenceStart, 0)
                               : enhancedStartHead(kVideoFourCCs, codec, VideoMultitrack, track);
  return !head.empty() && assemble(VideoTag, 0, head, init);
}

bool Tag::KXSCAudioInit(const std::string &codec, unsigned rate, unsigned size, unsigned channels,
                        const std::string &init, int track) {
  const std::string head = codec == "AAC" && track < 0
                               ? legacyAudioHead(codec, rate, size, channels, SequenceStart)
                               : enhancedStartHead(kAudioFourCCs, codec, AudioMultitrack, track);
  return !head.empty() && assemble(AudioTag, 0, head, init);
}

bool Tag::KXSCMetaInit(const KXSC::Meta &meta, const std::set<size_t> &tracks) {
  AMF::Object root("root", AMF::Amf0Container);
  // The command goes before the name, and the name before its values; keepMetadata looks for them
  // in this order.
  root.addContent("@setDataFrame");
  root.addContent("onMetaData");
  AMF::Object &values = *root.addContent(AMF::Amf0EcmaArray);
  uint64_t longest = 0;
  for (const size_t track : tracks) {
    longest = std::max(longest, meta.getDuration(track));
    if (meta.getType(track) == "video") describeVideo(values, meta, track);
    if (meta.getType(track) == "audio") describeAudio(values, meta, track);
  }
  // Durations are in milliseconds and the field is in seconds: 90500 becomes 90.5. A live stream
  // gets none.
  if (meta.getVod()) values.addContent("duration", longest / 1000.0);
  return assemble(ScriptTag, 0, "", root.Pack());
}

bool Tag::ChunkLoader(const RTMPStream::Chunk &message) {
  const std::string_view data = message.payload.view().substr(0, message.message_length);
  // A payload shorter than its announced length is an unfinished message and makes no tag.
  if (data.size() < message.message_length || !assemble(message.message_type_id, message.timestamp, "", data))
    return false;
  calcKeyframe();
  return true;
}

} // namespace FLV
