/*
 * Reads, edits and repairs the SPS and PPS lists of an H.264 configuration record. Each entry is a
 * two-byte length and its bytes, with no table of positions, so unitOffset walks from the front,
 * and the PPS list is found by passing the SPS list. Reads go through unit and the list setters
 * through setUnit, while multiplyPPS and sanitize prepare their result aside before they replace
 * anything.
 */
#include "mp4/avcc.h"

#include "base/byte_writer.h"
#include "base/log.h"
#include "base/util.h"
#include "codec/h264_units.h"
#include "mp4/printout.h"

#include <sstream>

namespace MP4 {
namespace {

constexpr std::string_view kStartCode{"\0\0\0\1", 4};
constexpr std::string_view kShortStartCode = kStartCode.substr(1);
constexpr size_t kNalLengthByte = 4;
constexpr size_t kMaxPPSCount = 255;

size_t startCodeSize(std::string_view unit) {
  if (unit.starts_with(kStartCode)) return kStartCode.size();
  return unit.starts_with(kShortStartCode) ? kShortStartCode.size() : 0;
}

} // namespace

// The low two bits hold the length size minus one, so 3 means 4 bytes; the reserved bits above are
// ones.
AVCC::AVCC() { set(u8(kNalLengthByte), 0xFF); }

// With a first SPS of 10 bytes, entry 1 starts at 6 + 2 + 10 = 18. In a list that is cut short the
// walk stops once it reaches or passes the end of the payload.
size_t AVCC::unitOffset(List list, size_t index) const {
  size_t offset = list.first;
  for (; index > 0 && offset < payloadSize(); --index) offset += 2 + get<size_t>(u16(offset));
  return offset;
}

std::string_view AVCC::unit(List list, size_t index) const {
  if (index >= list.count) return {};
  const Field length = u16(unitOffset(list, index));
  if (length.end() > payloadSize()) return {};
  const auto bytes = payloadBytes(length.end(), get<size_t>(length));
  // Size 0 with a kept pointer tells a unit that is cut short from a missing one, whose data is
  // null.
  return bytes.size() == get<size_t>(length) ? bytes : bytes.substr(0, 0);
}

void AVCC::setUnit(List list, std::string_view bytes, size_t index) {
  if (index >= list.count) {
    VESK_LOG(Warn, "Cannot set entry at position %zu/%u: Out of bounds", index, static_cast<unsigned>(list.count));
    return;
  }
  const Field length = u16(unitOffset(list, index));
  // Writing behind the length word first makes room for that word as well, and if the box cannot
  // grow the old length stays.
  if (overwrite(length.end(), bytes)) set(length, bytes.size());
}

size_t AVCC::PPSCountOffset() const {
  const size_t offset = unitOffset(spsList(), getSPSCount());
  // An offset equal to the size is valid: it is where setPPSCount appends the count byte. 0 is
  // free to mean "none" because the SPS list starts at 6.
  return offset <= payloadSize() ? offset : 0;
}

void AVCC::setSPS(std::string_view sps, size_t index) { setUnit(spsList(), sps, index); }

void AVCC::setPPS(std::string_view pps, size_t index) { setUnit(ppsList(), pps, index); }

uint32_t AVCC::getSPSLen(size_t index) const { return static_cast<uint32_t>(unit(spsList(), index).size()); }

uint32_t AVCC::getPPSLen(size_t index) const {
  if (index >= getPPSCount()) VESK_LOG(Warn, "Invalid PPS length offset! Aborting PPS read.");
  return static_cast<uint32_t>(unit(ppsList(), index).size());
}

std::string AVCC::asAnnexB() const {
  std::string annexB;
  for (const List list : {spsList(), ppsList()}) {
    for (size_t i = 0; i < list.count; ++i) annexB.append(kStartCode).append(unit(list, i));
  }
  return annexB;
}

void AVCC::multiplyPPS(size_t count) {
  if (ppsList().count != 1) {
    VESK_LOG(Warn, "We do not have a single PPS, ignoring multiplication");
    return;
  }
  if (getPPSLen(0) == 0 || count > kMaxPPSCount) return;

  h264::ppsUnit pps(getPPS(0), getPPSLen(0), 0);
  std::string list(1, static_cast<char>(count));
  for (size_t id = 0; id < count; ++id) {
    pps.setPPSNumber(id);
    const std::string copy = pps.generate();
    // Nothing is written yet, so giving up here keeps the old PPS. The limit is what a two-byte
    // length can state.
    if (copy.empty() || copy.size() > UINT16_MAX) return;
    Util::appendBigEndian(list, copy.size(), 2);
    list += copy;
  }
  overwrite(PPSCountOffset(), list);
}

bool AVCC::needsMending(List list) const {
  for (size_t i = 0; i < list.count; ++i) {
    if (!unit(list, i).data() || startCodeSize(unit(list, i))) return true;
  }
  return false;
}

std::vector<std::string> AVCC::bareUnits(List list) const {
  std::vector<std::string> units;
  for (size_t i = 0; i < list.count; ++i) {
    auto bytes = unit(list, i);
    while (const size_t size = startCodeSize(bytes)) bytes.remove_prefix(size);
    // An empty unit ends the list, whether it is missing, cut short or made of start codes alone;
    // what follows it is dropped.
    if (bytes.empty()) break;
    units.emplace_back(bytes);
  }
  return units;
}

bool AVCC::sanitize() {
  if (!needsMending(spsList()) && !needsMending(ppsList())) return false;
  const auto sps = bareUnits(spsList());
  const auto pps = bareUnits(ppsList());

  AVCC mended;
  mended.setPayload(payloadBytes(0, kNalLengthByte + 1));
  // The order matters: setUnit refuses an index that is not below the count, and the PPS count has
  // its place only after the last SPS.
  mended.setSPSCount(static_cast<uint32_t>(sps.size()));
  for (size_t i = 0; i < sps.size(); ++i) mended.setSPS(sps[i], i);
  mended.setPPSCount(static_cast<uint32_t>(pps.size()));
  for (size_t i = 0; i < pps.size(); ++i) mended.setPPS(pps[i], i);
  *this = std::move(mended);
  return true;
}

std::string AVCC::toPrettyString(uint32_t indent) const {
  Printout out(*this, indent, "[avcC] H.264 Init Data");
  out.field("Version", getVersion())
      .field("Profile", getProfile())
      .field("Compatible Profiles", getCompatibleProfiles())
      .field("Level", getLevel());
  for (const auto &[name, list] : {std::pair{"SPS", spsList()}, std::pair{"PPS", ppsList()}}) {
    out.line(name, " Count: ", list.count);
    // Stopping at the first missing unit keeps a wrong count from printing entries that are not
    // there.
    for (size_t i = 0; i < list.count && unit(list, i).data(); ++i) {
      const auto bytes = unit(list, i);
      std::ostringstream dump;
      Util::hexDump(dump, bytes.data(), bytes.size(), indent + 2);
      out.line(bytes.size(), " bytes of ", name, " data: ", dump.str());
    }
  }
  return out.str();
}

} // namespace MP4
