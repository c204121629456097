#include "output/output_ts_base.h"

#include "base/byte_writer.h"
#include "base/log.h"
#include "codec/adts.h"
#include "codec/nal.h"
#include "mp4/avcc.h"
#include "mp4/hvcc.h"

namespace Vesk {

namespace {

using namespace std::string_view_literals;

/// Enough to make the cost of a write vanish, and little enough to stay in the processor's cache.
constexpr size_t kBatchCapacity = 1024 * TS::kPacketSize;
/// What a batch holds until the client has shown that it takes what it is sent: one that takes nothing would otherwise
/// keep a whole large batch unsent, on each of many connections.
constexpr size_t kFirstBatchCapacity = 64 * TS::kPacketSize;
using TS::kTicksPerMs;
constexpr size_t kLongestBoundedPes = 65477;
constexpr uint64_t kSelectionCheckMs = 5000;
constexpr std::string_view kStartCode = "\0\0\0\1"sv;
constexpr std::string_view kAccessUnitDelimiter = "\0\0\0\1\x09\xF0"sv;

thread_local uint64_t lastSelectionCheck = 0;

template <typename Record>
std::string parameterSets(const std::string &init) {
  Record record;
  record.setPayload(init);
  return record.asAnnexB();
}

void splitNalUnits(std::string_view frame, size_t prefixSize, std::vector<std::string_view> &units) {
  units.clear();
  for (Util::ByteReader reader(frame); reader.remaining() > prefixSize;) {
    const uint64_t size = *reader.bigEndian(prefixSize);
    const auto unit = reader.text(size);
    if (!unit) {
      VESK_LOG(Warn, "Too big NALU detected (%" PRIu64 " > %zu) - skipping!", reader.position() + size, frame.size());
      return;
    }
    units.push_back(*unit);
  }
}

/// Whether one of the first five H.264 units of a frame has that type.
bool opensWith(const std::vector<std::string_view> &units, uint8_t type) {
  const auto end = units.begin() + std::min<ptrdiff_t>(std::ssize(units), 5);
  return std::any_of(units.begin(), end, [type](auto unit) { return !unit.empty() && (unit[0] & 0x1F) == type; });
}

} // namespace

TSOutput::TSOutput(Socket::Connection &connection, Util::Config &config, JSON::Value &capa)
    : HTTPOutput(connection, config, capa), batch(std::make_unique_for_overwrite<char[]>(kFirstBatchCapacity)),
      batchCapacity(kFirstBatchCapacity) {
  maxSkipAhead = 0;
}

void TSOutput::sendHeader() {
  headerSent = true;
  tsPacketCount = 0;
  formats.clear();
}

TSOutput::Packing TSOutput::packingOf(const std::string &type, const std::string &codec) {
  using enum Packing;
  if (codec == "rawts") return RawTs;
  if (type == "video") return codec == "H264" ? H264 : codec == "HEVC" ? Hevc : OtherVideo;
  if (type == "audio") return codec == "AAC" ? Aac : codec == "opus" ? Opus : OtherAudio;
  if (type == "meta") return codec == "SCTE35" ? Scte35 : codec == "JSON" ? Json : OtherMeta;
  return None;
}

TSOutput::TrackFormat &TSOutput::formatOf(size_t track) {
  if (const auto known = formats.find(track); known != formats.end()) return known->second;
  TrackFormat format{.packing = packingOf(meta.getType(track), meta.getCodec(track)),
                     .pid = TS::getUniqTrackID(meta, track),
                     .bytesPerSecond = meta.getBps(track),
                     .sampleRate = meta.getRate(track),
                     .init = meta.getInit(track)};
  if (format.packing == Packing::H264) {
    format.nalPrefixSize = nalu::prefixSizeAt(format.init, nalu::kAvccPrefixSizeAt);
    format.init = parameterSets<MP4::AVCC>(format.init);
  } else if (format.packing == Packing::Hevc) {
    format.nalPrefixSize = nalu::prefixSizeAt(format.init, nalu::kHvccPrefixSizeAt);
    format.init = parameterSets<MP4::HVCC>(format.init);
  } else if (format.packing == Packing::Aac) {
    format.programConfig = aac::AudSpecConf::programConfig(format.init);
    format.frameSamples = aac::AudSpecConf::samples(format.init);
  }
  return formats[track] = std::move(format);
}

void TSOutput::recheckSelection() {
  if (loopTime <= lastSelectionCheck + kSelectionCheckMs || !meta) return;
  lastSelectionCheck = loopTime;
  if (!selectDefaultTracks()) return;
  VESK_LOG(Info, "Track selection changed - resending headers and continuing");
  tsPacketCount = 0;
}

void TSOutput::sendNext() {
  recheckSelection();
  if (liveSeek(true) || !currentPacket || !meta.trackLoaded(currentTrack)) return;
  const KXSC::MediaPacketView &packet = *currentPacket;
  TrackFormat &format = formatOf(currentTrack);
  switch (format.packing) {
  case Packing::H264:
  case Packing::Hevc: packNalUnits(format, packet); break;
  case Packing::OtherVideo:
    beginVideoPes(format, packet, 0);
    fillPacket(packet.data);
    break;
  case Packing::Aac:
  case Packing::Opus:
  case Packing::OtherAudio: packAudio(format, packet); break;
  case Packing::Scte35:
  case Packing::Json:
  case Packing::OtherMeta: packMeta(format, packet); break;
  case Packing::RawTs:
    flush();
    if (const size_t whole = packet.data.size() / TS::kPacketSize) sendTS(packet.data.data(), whole * TS::kPacketSize);
    break;
  case Packing::None: break;
  }
  closePacket();
}

void TSOutput::packNalUnits(const TrackFormat &format, const KXSC::MediaPacketView &packet) {
  constexpr uint8_t kSps = 7, kPps = 8, kDelimiter = 9;
  splitNalUnits(packet.data, format.nalPrefixSize, nalUnits);
  const bool isH264 = format.packing == Packing::H264;
  // A key frame may bring a PPS of its own, but no SPS: a decoder that starts there then has nothing to read it by.
  const bool needsInit = packet.keyframe && !(isH264 && opensWith(nalUnits, kSps) && opensWith(nalUnits, kPps));
  const std::string_view delimiter = isH264 && !opensWith(nalUnits, kDelimiter) ? kAccessUnitDelimiter : "";
  std::string_view init = needsInit ? format.init : ""sv;

  size_t length = delimiter.size() + init.size();
  for (const std::string_view unit : nalUnits) length += kStartCode.size() + unit.size();
  beginVideoPes(format, packet, length <= kLongestBoundedPes ? length : 0);
  fillPacket(delimiter);
  for (const std::string_view unit : nalUnits) {
    // A frame's own delimiter must stay its first unit.
    const bool isDelimiter = !unit.empty() && (isH264 ? (unit[0] & 0x1F) == kDelimiter : (unit[0] >> 1 & 0x3F) == 35);
    if (!isDelimiter) fillPacket(std::exchange(init, {}));
    fillPacket(kStartCode);
    fillPacket(unit);
  }
  fillPacket(init);
}

void TSOutput::packAudio(const TrackFormat &format, const KXSC::MediaPacketView &packet) {
  const size_t size = packet.data.size();
  const uint64_t ticks = packet.time * kTicksPerMs;
  pesHeader.clear();
  if (format.packing == Packing::Opus) {
    const std::string control = "\x7F\xE0" + std::string(size / 255, '\xFF') + static_cast<char>(size % 255);
    pesHeader = TS::Packet::getPESPS1LeadIn(control.size() + size, ticks, format.bytesPerSecond) + control;
  } else if (format.packing == Packing::Aac) {
    const std::string adts =
        TS::getAudioHeader(static_cast<int>(format.programConfig.size() + size), format.init) + format.programConfig;
    TS::Packet::getPESAudioLeadIn(pesHeader, adts.size() + size, aacTicks(format, packet.time), format.bytesPerSecond);
    pesHeader += adts;
  } else {
    TS::Packet::getPESAudioLeadIn(pesHeader, size, ticks, format.bytesPerSecond);
  }
  beginPes(format.pid);
  fillPacket(pesHeader);
  fillPacket(packet.data);
}

/// Times in ms are too coarse for AAC, whose frames must follow each other without a gap. The index puts each frame on
/// its grid, one after another, and keeps the ms in which its place lies: less than a ms before the place, which the
/// quarter frame that the grid rounds by covers. So each frame gets its exact place, on any connection and in any
/// order.
uint64_t TSOutput::aacTicks(const TrackFormat &format, uint64_t time) {
  if (!format.sampleRate) return time * kTicksPerMs;
  const uint64_t length = format.frameSamples;
  const uint64_t sample = (time * format.sampleRate / 1000 + length / 4) / length * length;
  return sample * (kTicksPerMs * 1000) / format.sampleRate;
}

void TSOutput::packMeta(const TrackFormat &format, const KXSC::MediaPacketView &packet) {
  if (format.packing == Packing::Scte35) {
    if (!packet.data.starts_with('{')) return;
    const JSON::Value cue = JSON::fromString(packet.data);
    TS::SpliceInfoSection section;
    section.randomizeSpliceID();
    section.writeSpliceDuration(cue.isMember("splice_out") ? cue["splice_out"].asInt() : 30000);
    section.writeCRC();
    beginPes(format.pid);
    return fillPacket({section.checkAndGetBuffer() + TS::Packet::kHeaderSize, TS::SpliceInfoSection::kSize});
  }
  const size_t prefixSize = format.packing == Packing::Json ? 2 : 0;
  pesHeader =
      TS::Packet::getPESMetaLeadIn(prefixSize + packet.data.size(), packet.time * kTicksPerMs, format.bytesPerSecond);
  Util::appendBigEndian(pesHeader, packet.data.size(), prefixSize);
  beginPes(format.pid);
  fillPacket(pesHeader);
  fillPacket(packet.data);
}

void TSOutput::beginPes(size_t pid) {
  if (!tsPacketCount) sendTables();
  pesPid = pid;
  pesCounter = &continuityCounters[pid];
  openPacket();
  tsPacket.setUnitStart(true);
}

void TSOutput::beginVideoPes(const TrackFormat &format, const KXSC::MediaPacketView &packet, size_t length) {
  beginPes(format.pid);
  if (packet.keyframe) {
    tsPacket.setRandomAccess(true);
    tsPacket.setESPriority(true);
  }
  tsPacket.setPCR(packet.time * 27000);
  pesHeader.clear();
  TS::Packet::getPESVideoLeadIn(pesHeader, length, packet.time * kTicksPerMs, packet.offset * int64_t{kTicksPerMs},
                                true, format.bytesPerSecond);
  fillPacket(pesHeader);
}

void TSOutput::openPacket() {
  tsPacket.clear();
  tsPacket.setPID(pesPid);
  tsPacket.setContinuityCounter(++*pesCounter);
  packetOpen = true;
}

void TSOutput::fillPacket(std::string_view bytes) {
  constexpr size_t kHeader = TS::Packet::kHeaderSize, kPayload = TS::Packet::kMaxPayload;
  while (!bytes.empty()) {
    if (!packetOpen) openPacket();
    if (tsPacket.getBytesFree() == kPayload && bytes.size() >= kPayload) {
      // Nearly all media takes this way, on which it is copied once.
      char *slot = nextSlot();
      std::memcpy(slot, tsPacket.checkAndGetBuffer(), kHeader);
      std::memcpy(slot + kHeader, bytes.data(), kPayload);
      bytes.remove_prefix(kPayload);
      packetOpen = false;
    } else {
      bytes.remove_prefix(tsPacket.fillFree(bytes.data(), bytes.size()));
      if (!tsPacket.getBytesFree()) closePacket();
    }
  }
}

void TSOutput::closePacket() {
  if (!std::exchange(packetOpen, false)) return;
  if (tsPacket.getBytesFree()) tsPacket.addStuffing();
  emit(tsPacket);
}

void TSOutput::sendTables() {
  TS::Packet pat = TS::PAT;
  pat.setContinuityCounter(++patCounter);
  emit(pat);
  emit(TS::createPMT(selectedTrackSet(), meta, ++pmtCounter));
  emit(TS::createSDT(streamName, ++sdtCounter));
}

void TSOutput::endSegment() {
  // A track that ends early leaves segments without media, and players take an empty body for an error.
  if (!tsPacketCount) sendTables();
  // Segments are fetched out of order, so each one ends with its counters back at zero.
  for (auto &[pid, counter] : continuityCounters) {
    pesPid = pid;
    pesCounter = &counter;
    while (counter % 16) {
      openPacket();
      closePacket();
    }
  }
  flush();
}

char *TSOutput::nextSlot() {
  if (batchSize == batchCapacity) flush();
  ++tsPacketCount;
  return batch.get() + std::exchange(batchSize, batchSize + TS::kPacketSize);
}

void TSOutput::flush() {
  if (!batchSize) return;
  sendTS(batch.get(), std::exchange(batchSize, 0));
  // The batch doubles each time the client has taken twice what it holds, so that it never holds much more than the
  // client has taken: one that takes nothing holds little, however many such connections there are.
  if (batchCapacity == kBatchCapacity || connection.dataTaken() < 2 * batchCapacity) return;
  batchCapacity = std::min(2 * batchCapacity, kBatchCapacity);
  batch = std::make_unique_for_overwrite<char[]>(batchCapacity);
}

} // namespace Vesk
