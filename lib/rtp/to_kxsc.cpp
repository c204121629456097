// The depacketiser's timeline and outputs; the payload formats are in to_kxsc_nal.cpp and to_kxsc_frames.cpp.
#include "rtp/to_kxsc.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"
#include "rtp/payload_types.h"
#include "stream/kxsc_meta.h"

#include <algorithm>
#include <utility>

namespace RTP {
namespace {

constexpr int64_t kTimestampRange = int64_t{1} << 32;
// A wrap is seen as a jump from the upper half of the range into the lowest quarter. The gap
// between the two limits keeps small reorderings from looking like one.
constexpr uint32_t kQuarterRange = 0x40000000, kHalfRange = 0x80000000;
constexpr int kSyncToleranceMs = 25;
constexpr uint64_t kMostFramesAhead = 32;

/// Truncates; a peer's clock rate or frame rate can put the value anywhere.
uint64_t wholePart(double value) { return value > 0 ? static_cast<uint64_t>(std::min(value, 0x1p62)) : 0; }

// Splits whole seconds into days, hours, minutes and seconds: 90061000 ms gives 1d1h1m1s.
std::string durationText(double ms) {
  const uint64_t seconds = wholePart(ms / 1000);
  return Util::formatString("%" PRIu64 "d%" PRIu64 "h%" PRIu64 "m%" PRIu64 "s", seconds / 86400, seconds % 86400 / 3600,
                            seconds % 3600 / 60, seconds % 60);
}

/// RTCP's packet types 200 to 204 read as these behind a marker bit.
bool isRtcp(const Packet &packet) { return packet.getPayloadType() >= 72 && packet.getPayloadType() <= 76; }

} // namespace

void toKXSC::outPacket(const KXSC::Packet &packet) {
  if (cbPack) cbPack(packet);
}

void toKXSC::outInit(uint64_t track, const std::string &initData) {
  if (cbInit) cbInit(track, initData);
}

void toKXSC::setProperties(uint64_t track, const std::string &codecName, const std::string &trackType,
                           const std::string &initData, double ticksPerMs) {
  // Bytes collected under another codec cannot be continued, so they are dropped. The comparison
  // has to come before the new name is stored; a repeated call with the same codec keeps a frame
  // in progress.
  if (codec != codecName) fragments = avcFrame = vpxFrame = {};
  trackId = track;
  codec = codecName;
  type = trackType;
  multiplier = ticksPerMs;
  // Comes last because setInit() chooses its parser by the codec set above.
  setInit(initData);
}

void toKXSC::setProperties(const KXSC::Meta &meta, size_t track) {
  setProperties(meta.getID(track), meta.getCodec(track), meta.getType(track), meta.getInit(track),
                SDP::getMultiplier(&meta, track));
}

void toKXSC::setInit(const std::string &initData) {
  init = initData;
  // Empty init data leaves the known parameter sets and frame rate as they were.
  if (init.empty()) return;
  if (codec == "H264") loadAvcc();
  if (codec == "HEVC") {
    hevcInfo = h265::initData(init);
    fps = hevcInfo.getMeta().fps;
  }
}

void toKXSC::setCallbacks(PacketCallback onPacket, InitCallback onInit) {
  cbPack = std::move(onPacket);
  cbInit = std::move(onInit);
}

void toKXSC::addRTP(const Packet &packet) {
  if (isRtcp(packet)) {
    VESK_LOG(Info, "RTCP packet, ignoring for decoding");
    return;
  }
  if (!packet.checkHeader()) return;
  if (codec.empty()) {
    VESK_LOG(Medium, "Unknown codec - ignoring RTP packet.");
    return;
  }
  // Written as a negation so that NaN is refused too. The timeline code divides by this value.
  if (!(multiplier > 0)) {
    VESK_LOG(Warn, "Track %" PRIu64 " has no clock rate - ignoring RTP packet.", trackId);
    return;
  }
  // Has to run before toMs(), which reads firstTime and the wrap state that are set here.
  followTimestamp(packet.getTimeStamp());
  const uint64_t ms = toMs(packet.getTimeStamp());
  // A repeated number counts as a loss as well, since its distance is 0. The very first packet is
  // compared with 0, but then nothing has been collected that could be dropped.
  const bool lost = sequenceDistance(packet.getSequence(), prevSeq) != 1;
  prevSeq = packet.getSequence();
  // A gap after a frame's last packet, such as FEC packets leave, takes nothing from that frame.
  if (std::exchange(prevMarker, packet.getMarker()) && lost) flushVpxFrame();
  VESK_LOG(Insane, "Received RTP packet for track %" PRIu64 ", time %u -> %" PRIu64, trackId, prevTime, ms);
  dispatch(ms, packet.getPayload(), packet.getPayloadSize(), lost);
}

void toKXSC::dispatch(uint64_t ms, const char *payload, uint32_t size, bool lost) {
  if (codec == "H264") return handleH264(ms, payload, size, lost);
  if (codec == "HEVC") return handleHEVC(ms, payload, size, lost);
  if (codec == "VP8") return handleVP8(ms, payload, size, lost);
  if (codec == "VP9") return handleVP9(ms, payload, size, lost);
  if (codec == "MPEG2") return handleMPEG2(ms, payload, size);
  if (codec == "AAC") return handleAAC(ms, payload, size);
  if (codec == "MP2" || codec == "MP3") return handleMP2(ms, payload, size);
  if (codec == "opus") {
    // Opus gets a fixed header as its init data. It does not go through announce(), so outInit()
    // is called for each packet even though the data stays the same.
    outInit(trackId, init = kOpusHead);
  } else if (codec != "ALAW" && codec != "ULAW" && codec != "PCM") {
    VESK_LOG(Fail, "Unimplemented RTP reader for codec `%s`! Throwing away packet.", codec.c_str());
    return;
  }
  if (hasData(size, 0)) emit(ms, {payload, size});
}

void toKXSC::followTimestamp(uint32_t timestamp) {
  if (!firstTime) {
    firstTime = timestamp;
    milliSync = Util::bootMS();
    VESK_LOG(Info, "RTP timestamp rollover for %" PRIu64 " (%s) expected in %s", trackId, codec.c_str(),
             durationText((UINT32_MAX - timestamp) / multiplier).c_str());
  } else if (recentWrap) {
    // The wrap stays recent until a timestamp falls between the quarter and the half of the range.
    // Until then no other wrap is counted, so old and new timestamps may alternate around the wrap
    // without raising the count twice.
    recentWrap = timestamp <= kQuarterRange || timestamp >= kHalfRange;
  } else if (timestamp < kQuarterRange && prevTime > kHalfRange) {
    recentWrap = true;
    ++wrapArounds;
    VESK_LOG(Info, "RTP timestamp rollover %u for %" PRIu64 " (%s) happened; next should be in %s", wrapArounds,
             trackId, codec.c_str(), durationText(UINT32_MAX / multiplier).c_str());
  }
  // Before the first wrap, an earlier timestamp becomes the new origin and maps to milliSync.
  // Later timestamps then come out later by the same difference.
  if (!wrapArounds && timestamp < *firstTime) {
    VESK_LOG(Warn, "firstTime was higher than current packet time. Readjusting firstTime...");
    firstTime = timestamp;
  }
  prevTime = timestamp;
}

uint64_t toKXSC::toMs(uint32_t timestamp) const {
  // A late packet from before the wrap belongs to the previous round. After the first wrap,
  // timestamp 100 is counted with one round and 4294967000 with none.
  const double wraps = wrapArounds - (recentWrap && timestamp > kHalfRange ? 1.0 : 0.0);
  // The sum runs in double from left to right, so a timestamp below firstTime does not wrap
  // around. With firstTime 4294967000, timestamp 200 after one wrap is 496 ticks on, about 5 ms at
  // 90 ticks per ms.
  return wholePart((wraps * kTimestampRange + timestamp - *firstTime) / multiplier + milliSync);
}

void toKXSC::timeSync(uint32_t rtpTime, int64_t syncTime) {
  if (!firstTime || !(multiplier > 0)) return;
  // Positive when the timeline runs ahead. At boot time 10000 with a syncTime of 40 the target is
  // 9960; if toMs() gives 10000, the difference is 40 and milliSync goes down by 40.
  const auto difference = static_cast<int32_t>(toMs(rtpTime) - (Util::bootMS() - syncTime));
  if (difference >= -kSyncToleranceMs && difference <= kSyncToleranceMs) return;
  VESK_LOG(Info, "RTP difference (%s %s): %dms, syncing...", type.c_str(), codec.c_str(), difference);
  milliSync -= difference;
}

void toKXSC::emit(uint64_t ms, std::string_view bytes, bool isKey, uint64_t offset) {
  // flushVpxFrame() relies on this when no frame has been collected.
  if (bytes.empty()) return;
  KXSC::Packet packet;
  packet.genericFill(ms, offset, trackId, bytes.data(), bytes.size(), 0, isKey);
  outPacket(packet);
}

void toKXSC::emitPicture(uint64_t ms, std::string_view bytes, bool isKey) {
  const char *kind = isKey ? "key" : "i";
  if (!(fps > 1)) {
    VESK_LOG(VeryHigh, "Packing time %" PRIu64 " = %sframe %" PRIu64 " (variable rate)", ms, kind, packCount);
    ++packCount;
    return emit(ms, bytes, isKey);
  }
  const double duration = 1000 / fps;
  // Rounds to the nearest frame, so that jitter of less than half a frame does not change the
  // number.
  const uint64_t number = wholePart(ms / duration + 0.5);
  // Pictures come in decode order, so one may be shown later than its decode slot, but not before
  // it. If the number is behind the counter or implausibly far ahead, counting starts again from
  // this picture, with offset 0.
  if (number < packCount || number - packCount > kMostFramesAhead) packCount = number;
  const uint64_t ahead = number - packCount, offset = wholePart(ahead * duration);
  VESK_LOG(VeryHigh,
           "Packing time %" PRIu64 " = %sframe %" PRIu64 " (%.2f FPS). Expected %" PRIu64 " -> +%" PRIu64 "/%" PRIu64,
           ms, kind, number, fps, packCount, ahead, offset);
  // At 25 FPS a picture at 1000 ms is number 25. If the counter is at 23, it goes out with decode
  // time 920 and offset 80, and the counter becomes 24.
  emit(wholePart(packCount++ * duration), bytes, isKey, offset);
}

bool toKXSC::announce(std::string initData) {
  // Remembering what was last announced keeps parameter sets that are repeated in the stream from
  // triggering outInit() again.
  if (initData == init) return false;
  init = std::move(initData);
  outInit(trackId, init);
  return true;
}

bool toKXSC::hasData(size_t size, size_t headerSize) {
  if (size <= headerSize) VESK_LOG(Warn, "Empty packet ignored!");
  return size > headerSize;
}

bool toKXSC::Assembly::append(std::string_view more) {
  // On refusal the collected bytes stay unchanged, and the caller decides: fragments and VP8 or
  // VP9 frames are thrown away, while an H.264 frame goes on without the unit.
  if (bytes.size() + more.size() > kLargestFrame) {
    VESK_LOG(Warn, "Dropping RTP data that makes a frame larger than %zub", kLargestFrame);
    return false;
  }
  bytes += more;
  return true;
}

} // namespace RTP
