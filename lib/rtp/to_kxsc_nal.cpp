// Depacketising H.264 (RFC 6184) and H.265 (RFC 7798).
#include "rtp/to_kxsc.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/log.h"
#include "codec/h264.h"
#include "mp4/avcc.h"
#include "rtp/nal_units.h"

#include <utility>

namespace RTP {
namespace {

constexpr size_t kPrefixSize = 4;
// Delimiters up to this length are left out of the frame; a longer one is kept like an ordinary
// unit.
constexpr size_t kLongestDroppedDelimiter = 15;
constexpr uint64_t kLastPpsId = 255;
// The top bit of a unit's first header byte, which the standard requires to be zero. Setting it
// marks the unit as incomplete for the decoder.
constexpr uint8_t kDamagedUnit = 0x80;

// Puts the length in front as four big-endian bytes: a unit of 5 bytes becomes 00 00 00 05 and the
// unit.
std::string prefixed(std::string_view unit) {
  std::string bytes;
  Util::appendBigEndian(bytes, unit.size(), kPrefixSize);
  return bytes.append(unit);
}

uint64_t ppsIdOf(std::string_view pps) { return h264::ppsUnit(pps.data(), pps.size()).pic_parameter_set_id; }

// The unit must not be empty. VPS, SPS and PPS have consecutive type numbers, so a range check
// covers the three.
bool isHevcParameterSet(std::string_view unit) {
  return h265::unitType(unit[0]) >= h265::kVps && h265::unitType(unit[0]) <= h265::kPps;
}

/// Visits the units of an aggregation packet, whose header is as long as theirs, up to the first malformed one.
template <typename Visitor>
void forEachAggregated(std::string_view payload, size_t headerSize, Visitor visit) {
  Util::ByteReader reader(payload.substr(headerSize));
  while (!reader.empty()) {
    const auto unit = reader.lengthPrefixed(2);
    // A unit must at least hold its own header. This also guarantees the visitors a first byte
    // from which to read the type.
    if (!unit || unit->size() < headerSize) {
      VESK_LOG(Warn, "Invalid unit size in an aggregation packet of %zub, ignoring the rest", payload.size());
      return;
    }
    visit(Util::asText(*unit));
  }
}

} // namespace

bool toKXSC::addFragment(uint64_t ms, uint8_t flags, std::string_view header, std::string_view data) {
  if (flags & kFragmentStart) {
    // The rebuilt header goes in first, so fragments.bytes is not empty while a unit is in
    // progress. The callers use that to refuse a continuation without a start.
    fragments.bytes = header;
    fragments.time = ms;
  }
  if (fragments.append(data)) return flags & kFragmentEnd;
  // Clearing makes the remaining fragments of an oversized unit fail the callers' check, so no
  // unit with a hole in it is completed.
  fragments.bytes.clear();
  return false;
}

void toKXSC::loadAvcc() {
  MP4::AVCC record;
  record.setPayload(init);
  if (const std::string_view sps(record.getSPS(), record.getSPSLen()); isAvcSps(sps)) {
    spsData = sps;
    // If the SPS cannot be parsed it is still kept for the init data, but the frame rate stays as
    // it was.
    if (const h264::sequenceParameterSet parsed(sps.data(), sps.size()); parsed) fps = parsed.fps;
  }
  // Backwards, so that the first is the current one.
  for (size_t i = record.getPPSCount(); i-- > 0;) {
    const std::string_view pps(record.getPPS(i), record.getPPSLen(i));
    if (!isAvcPps(pps)) continue;
    curPicParameterSetId = ppsIdOf(pps);
    ppsData[curPicParameterSetId] = pps;
  }
}

void toKXSC::handleH264(uint64_t ms, const char *payload, uint32_t size, bool lost, bool padded) {
  // Only the unfinished unit is dropped. The units already in avcFrame stay, and the frame goes
  // out without the lost one.
  if (lost) abandonH264Unit();
  if (!hasData(size, 0)) return;
  // The last byte exists because empty payloads have been refused. The check after it leaves at
  // least one byte for the type.
  const uint8_t padding = padded ? payload[size - 1] : 0;
  if (padding >= size) {
    VESK_LOG(Warn, "Only padding data (%u / %u).", padding, size);
    return;
  }
  const std::string_view bytes(payload, size - padding);
  const uint8_t packetType = avcType(bytes[0]);
  if (packetType == 0) {
    VESK_LOG(Warn, "H264 packet type null ignored");
  } else if (packetType < kAvcAggregate) {
    VESK_LOG(DontEven, "H264 single packet, type %u", packetType);
    handleH264Single(ms, bytes);
  } else if (packetType == kAvcAggregate) {
    VESK_LOG(DontEven, "H264 STAP-A packet");
    forEachAggregated(bytes, 1, [&](std::string_view unit) {
      VESK_LOG(Insane, "Packet of %zub and type %u", unit.size(), avcType(unit[0]));
      handleH264Single(ms, unit);
    });
  } else if (packetType == kAvcFragment) {
    handleH264Fragment(ms, bytes);
  } else {
    VESK_LOG(Warn, "H264 packet type %u unsupported", packetType);
  }
}

void toKXSC::handleH264Fragment(uint64_t ms, std::string_view payload) {
  VESK_LOG(DontEven, "H264 FU-A packet");
  if (!hasData(payload.size(), 1)) return;
  const uint8_t flags = payload[1];
  if (flags & kFragmentStart) {
    // A new start means that the end of the previous unit never came, so its pieces must not be
    // mixed with these.
    abandonH264Unit();
  } else if (fragments.bytes.empty()) {
    VESK_LOG(High, "Not start of a new FU-A - throwing away");
    return;
  }
  // The unit's own header byte is not transmitted in fragments. Its upper three bits come from the
  // first byte and its type from the second: 0x7C and 0x85 give 0x65, an IDR slice.
  const char header = static_cast<char>((payload[0] & 0xE0) | avcType(flags));
  if (!addFragment(ms, flags, {&header, 1}, payload.substr(2))) return;

  const uint8_t unitType = avcType(fragments.bytes[0]);
  VESK_LOG(Insane, "H264 FU-A packet type %u completed: %zu", unitType, kPrefixSize + fragments.bytes.size());
  if (unitType == kAvcSps || unitType == kAvcPps) {
    handleH264Multi(ms, fragments.bytes);
  } else {
    handleH264Single(ms, fragments.bytes);
  }
  // Cleared only now, because the handlers above work on views into these bytes.
  fragments.bytes.clear();
}

void toKXSC::abandonH264Unit() {
  if (fragments.bytes.empty()) return;
  VESK_LOG(Warn, "Ending unfinished FU-A");
  VESK_LOG(Insane, "H264 FU-A packet incompleted: %zu", kPrefixSize + fragments.bytes.size());
  fragments.bytes.clear();
}

// Some senders fragment a whole key frame, start codes and all, as if it were its first parameter set.
void toKXSC::handleH264Multi(uint64_t ms, std::string_view units) {
  // The length is given explicitly, since the literal starts with zero bytes and would otherwise
  // be read as an empty string.
  constexpr std::string_view kStartCode{"\0\0\0\1", 4};
  while (!units.empty()) {
    const std::string_view unit = units.substr(0, units.find(kStartCode));
    if (!unit.empty()) handleH264Single(ms, unit);
    // The last unit has no start code after it, so the step is limited to what remains. Two start
    // codes in a row give an empty unit, which is skipped above.
    units.remove_prefix(std::min(units.size(), unit.size() + kStartCode.size()));
  }
}

void toKXSC::handleH264Single(uint64_t ms, std::string_view unit) {
  const bool isKey = h264::isKeyframe(unit.data(), unit.size());
  const uint8_t unitType = avcType(unit[0]);
  VESK_LOG(DontEven, "H264: %" PRIu64 "@%" PRIu64 ", %zub%s", trackId, ms, kPrefixSize + unit.size(),
           isKey ? " (key)" : "");
  // Returns before the time check, so a short delimiter neither closes the current frame nor
  // starts a new one.
  if (unitType == kAvcDelimiter && unit.size() <= kLongestDroppedDelimiter) return;

  // A unit with another time closes the collected frame, even if it is a parameter set or SEI that
  // is not added to the next one. This happens before new parameter sets are stored, so the old
  // frame is still timed with the old frame rate.
  if (!avcFrame.bytes.empty() && avcFrame.time != ms) {
    emitPicture(avcFrame.time, avcFrame.bytes, avcFrame.isKey);
    avcFrame.bytes.clear();
  }
  avcFrame.time = ms;
  // One key unit makes the whole frame a key frame, whatever follows it. While no bytes are held,
  // the flag is left over from an earlier frame or a unit that was not added, and is ignored.
  avcFrame.isKey = isKey || (avcFrame.isKey && !avcFrame.bytes.empty());
  switch (unitType) {
  case kAvcSei: return;
  // Parameter sets are stored here and not added to the frame. addParameterSetsFor() puts them in
  // front of the IDR slice that needs them.
  case kAvcSps: return storeSps(unit);
  case kAvcPps: return storePps(unit);
  case kAvcIdr: addParameterSetsFor(unit); [[fallthrough]];
  default: appendUnit(unit);
  }
}

void toKXSC::appendUnit(std::string_view unit) { avcFrame.append(prefixed(unit)); }

void toKXSC::storeSps(std::string_view unit) {
  // Senders tend to repeat the SPS, and an identical one needs no parsing. A changed one takes
  // effect on the frame rate at once, but on the init data only with the next IDR slice.
  if (unit == spsData) return;
  const h264::sequenceParameterSet parsed(unit.data(), unit.size());
  if (!isAvcSps(unit) || !parsed) {
    VESK_LOG(Warn, "Ignoring invalid SPS packet! (%zub)", unit.size());
    return;
  }
  VESK_LOG(High, "Updated SPS from RTP data: %zub", unit.size());
  spsData = unit;
  fps = parsed.fps;
}

void toKXSC::storePps(std::string_view unit) {
  const uint64_t id = ppsIdOf(unit);
  // An identical PPS is done with here. One with a known ID but other contents replaces the stored
  // one once it has passed the checks.
  if (const auto known = ppsData.find(id); known != ppsData.end() && known->second == unit) return;
  if (!isAvcPps(unit) || id > kLastPpsId || !h264::ppsValidate(unit.data(), unit.size())) {
    VESK_LOG(Warn, "Ignoring invalid PPS packet! (%zub)", unit.size());
    return;
  }
  VESK_LOG(High, "Updated PPS with ID %" PRIu64 " from RTP data", id);
  ppsData[id] = unit;
}

void toKXSC::addParameterSetsFor(std::string_view idrSlice) {
  const auto pps = ppsData.find(h264::codedSliceUnit(idrSlice.data(), idrSlice.size()).pic_parameter_set_id);
  // If the SPS or the slice's PPS is not known yet, the slice is added without parameter sets and
  // no init data is announced.
  if (spsData.empty() || pps == ppsData.end()) return;
  // Further slices with the same PPS need no second copy. In a frame of three IDR slices that use
  // PPS 0, 0 and 1, the sets go in front of the first and the third.
  if (!avcFrame.bytes.empty() && pps->first == curPicParameterSetId) return;
  curPicParameterSetId = pps->first;
  appendUnit(spsData);
  appendUnit(pps->second);
  // The frame before has been sent by now and the current one is still being collected, so changed
  // init data comes out between the two.
  announce(makeAvcc(spsData, pps->second));
}

void toKXSC::handleHEVC(uint64_t ms, const char *payload, uint32_t size, bool lost) {
  if (lost) abandonHEVCUnit();
  // At least two bytes are needed, as the header of an H.265 unit is that long.
  if (!hasData(size, kHevcHeaderSize - 1)) return;
  const std::string_view bytes(payload, size);
  switch (const uint8_t packetType = h265::unitType(bytes[0])) {
  case kHevcAggregate:
    return forEachAggregated(bytes, kHevcHeaderSize, [&](std::string_view unit) {
      VESK_LOG(VeryHigh, "AP Packet of %zub and type %s", unit.size(), h265::typeToStr(h265::unitType(unit[0])));
      handleHEVCSingle(ms, unit);
    });
  case kHevcFragment: return handleHEVCFragment(ms, bytes);
  case kHevcContentInfo: VESK_LOG(Error, "PACI/TSCI not supported yet"); return;
  default: VESK_LOG(DontEven, "%s NAL unit (%u)", h265::typeToStr(packetType), packetType); handleHEVCSingle(ms, bytes);
  }
}

void toKXSC::handleHEVCFragment(uint64_t ms, std::string_view payload) {
  VESK_LOG(DontEven, "H265 Fragmentation Unit");
  if (!hasData(payload.size(), kHevcHeaderSize)) return;
  const uint8_t flags = payload[kHevcHeaderSize];
  if (flags & kFragmentStart) {
    // Unlike in H.264, the unfinished unit may still be sent, marked as damaged. That has to
    // happen before addFragment() overwrites its bytes and time.
    abandonHEVCUnit();
  } else if (fragments.bytes.empty()) {
    VESK_LOG(High, "Not start of a new FU - throwing away");
    return;
  }
  // The type comes from the low six bits of the third byte and moves up by one; the outer bits of
  // the first byte and all of the second are kept. With 0x62 and 0x93 the first header byte
  // becomes 0x26, type 19.
  const char header[] = {static_cast<char>((flags & 0x3F) << 1 | (payload[0] & 0x81)), payload[1]};
  if (!addFragment(ms, flags, {header, sizeof header}, payload.substr(kHevcHeaderSize + 1))) return;

  const uint8_t unitType = h265::unitType(fragments.bytes[0]);
  VESK_LOG(VeryHigh, "H265 FU packet type %s (%u) completed: %zu", h265::typeToStr(unitType), unitType,
           kPrefixSize + fragments.bytes.size());
  handleHEVCSingle(ms, fragments.bytes);
  fragments.bytes.clear();
}

void toKXSC::abandonHEVCUnit() {
  if (fragments.bytes.empty()) return;
  VESK_LOG(Warn, "H265 FU packet incompleted: %zu", kPrefixSize + fragments.bytes.size());
  fragments.bytes[0] |= kDamagedUnit;
  // A decoder can use part of a slice, but part of a parameter set would spoil the init data for good.
  if (!isHevcParameterSet(fragments.bytes)) handleHEVCSingle(fragments.time, fragments.bytes);
  fragments.bytes.clear();
}

void toKXSC::handleHEVCSingle(uint64_t ms, std::string_view unit) {
  const bool isKey = h265::isKeyframe(unit.data(), unit.size());
  VESK_LOG(Medium, "H265: %" PRIu64 "@%" PRIu64 ", %zub%s", trackId, ms, kPrefixSize + unit.size(),
           isKey ? " (key)" : "");
  // Parameter sets go into the init data and are not sent as packets. Any other unit is sent at
  // once with its length prefix.
  if (!isHevcParameterSet(unit)) return emitPicture(ms, prefixed(unit), isKey);
  addHevcParameterSet(hevcInfo, std::string(unit));
  // Nothing is announced until the required sets are there. The frame rate is read again only when
  // the init data has changed.
  if (hevcInfo.haveRequired() && announce(hevcInfo.generateHVCC())) fps = hevcInfo.getMeta().fps;
}

} // namespace RTP
