/*
 * Turns a received FEC block into the one RTP packet that it can replace. initWithREDPacket() has
 * to succeed first: it strips the RTP and RED headers, keeps the rest in fecPacketData and expands
 * the mask into coveredSeqNums. The getters read that string at fixed offsets.
 * tryToRecoverMissingPacket() then ticks off the covered packets found in the history, and when a
 * single one is left, rebuild() XORs the others out of the parity.
 */
#include "rtp/ulpfec.h"

#include "base/bitfields.h"
#include "base/log.h"

#include <algorithm>

namespace RTP {
namespace {

constexpr size_t kFecHeaderSize = 10;
constexpr size_t kMaskAt = kFecHeaderSize + 2;

// Logs and gives the empty value of `Result`: an empty string for rebuild(), or false, which turns
// into 0 in the getters that return a number.
template <typename Result = bool>
Result fail(const char *message) {
  VESK_LOG(Fail, "%s", message);
  return {};
}

/// The shorter of the two counts as padded with zeros.
void xorInto(std::string &target, std::string_view source) {
  auto *bytes = reinterpret_cast<uint8_t *>(target.data());
  Packet::applyXOR(bytes, Util::asBytes(source).data(), bytes, std::min(target.size(), source.size()));
}

} // namespace

bool PacketFEC::initWithREDPacket(const char *packet, size_t length) {
  if (!packet) return fail("Given fecData pointer is NULL.");
  if (length < kFixedHeaderSize + 1 + kFecHeaderSize)
    return fail("Given fecData is too small. Should be at least: 12 (RTP) + 1 (RED) + 10 (FEC) 23 bytes.");
  if (!coveredSeqNums.empty()) return fail("It seems we're already initialized; coveredSeqNums already set.");
  if (!receivedSeqNums.empty()) return fail("It seems we're already initialized; receivedSeqNums is not empty.");
  const Packet red(packet, length);
  if (red.getHsize() >= length) return fail("Invalid FEC packet; too small to contain FEC data.");
  // With this bit clear the RED header is a single byte, which the + 1 below steps over.
  if (*red.getPayload() & kRedMoreBlocks)
    return fail(
        "RED header indicates there are multiple blocks. Haven't seen this before (@todo implement, exiting now).");
  fecPacketData = red.bytes().substr(red.getHsize() + 1);
  ssrc = red.getSSRC();
  return extractCoveringSequenceNumbers() || fail("Failed to extract the protected sequence numbers for this FEC.");
}

bool PacketFEC::extractCoveringSequenceNumbers() {
  if (!coveredSeqNums.empty())
    return fail("Cannot extract protected sequence numbers; looks like we already did that.");
  const size_t maskSize = getNumBytesUsedForMask();
  if (!maskSize) {
    VESK_LOG(Fail, "Invalid mask size (%zu) cannot extract sequence numbers.", maskSize);
    return false;
  }
  // A block that ends inside its mask stops here, so the loop below can read the mask to its end.
  if (!getLevel0Header())
    return fail("Failed to get the level-0 header ptr. Cannot extract protected sequence numbers.");
  const uint16_t base = getSequenceBaseNumber();
  if (!base) VESK_LOG(Warn, "Base sequence number is 0; it's possible but unlikely.");
  for (size_t bit = 0; bit < 8 * maskSize; ++bit) {
    // Bit 0 stands for the base itself: base 100 with bits 0 and 3 set covers 100 and 103. The set
    // holds uint16_t, so the sum wraps as sequence numbers do: base 65534 and bit 3 give 1.
    if (Bit::getMSB(&fecPacketData[kMaskAt], bit, 1)) coveredSeqNums.insert(base + bit);
  }
  return true;
}

bool PacketFEC::isSet(const char *failure) const {
  if (fecPacketData.empty()) VESK_LOG(Fail, "%s fecPacketData member is not set. Not initialized?", failure);
  return !fecPacketData.empty();
}

const char *PacketFEC::part(size_t offset, size_t size) const {
  return offset + size <= fecPacketData.size() ? fecPacketData.data() + offset : nullptr;
}

bool PacketFEC::getExtensionFlag() const {
  return isSet("Cannot get extension-flag from the FEC header;") && (fecPacketData[0] & 0x80);
}

bool PacketFEC::getLongMaskFlag() const {
  return isSet("Cannot get the long-mask-flag from the FEC header.") && (fecPacketData[0] & 0x40);
}

uint8_t PacketFEC::getNumBytesUsedForMask() const {
  if (!isSet("Cannot get the number of bytes used by the mask.")) return 0;
  return getLongMaskFlag() ? 6 : 2;
}

uint16_t PacketFEC::getSequenceBaseNumber() const {
  return isSet("Cannot get the sequence base number.") && part(2, 2) ? Bit::btohs(&fecPacketData[2]) : 0;
}

const char *PacketFEC::getFECHeader() const {
  return isSet("Cannot get fec header.") ? part(0, kFecHeaderSize) : nullptr;
}

const char *PacketFEC::getLevel0Header() const {
  return isSet("Cannot get the level 0 header.") ? part(kFecHeaderSize, 2 + getNumBytesUsedForMask()) : nullptr;
}

const char *PacketFEC::getLevel0Payload() const {
  if (!isSet("Cannot get the level 0 payload.")) return nullptr;
  return part(kMaskAt + getNumBytesUsedForMask(), getLevel0ProtectionLength());
}

uint16_t PacketFEC::getLevel0ProtectionLength() const {
  if (!isSet("Cannot get the level 0 protection length.")) return 0;
  if (const char *header = getLevel0Header()) return Bit::btohs(header);
  return fail("Failed to get the level 0 header, cannot get protection length.");
}

uint16_t PacketFEC::getLengthRecovery() const {
  if (const char *header = getFECHeader()) return Bit::btohs(header + 8);
  return fail("Cannot get the FEC header which we need to get the `length recovery` field. Not initialized?");
}

void PacketFEC::addReceivedSequenceNumber(uint16_t sequence) {
  if (coversSequenceNumber(sequence)) {
    receivedSeqNums.insert(sequence);
    return;
  }
  VESK_LOG(Fail, "Trying to add a received sequence number this instance is not handling (%u).", sequence);
}

void PacketFEC::tryToRecoverMissingPacket(const PacketHistory &history, Packet &result) {
  uint16_t missing = 0;
  for (const uint16_t sequence : coveredSeqNums) {
    if (history.contains(sequence)) addReceivedSequenceNumber(sequence);
    if (!receivedSeqNums.contains(sequence)) missing = sequence;
  }
  // `missing` is the last absent number, so it means something only when one is absent. If 101 is
  // absent from 100, 101 and 102, then 3 equals 2 + 1; with none or two absent there is nothing to
  // do.
  if (coveredSeqNums.size() != receivedSeqNums.size() + 1) return;
  const std::string rebuilt = rebuild(history);
  if (rebuilt.empty()) return;
  result = Packet(rebuilt.data(), rebuilt.size());
  // In the FEC header these bytes hold the base number and the length fields, so the XOR leaves
  // nonsense there. Both values are written afresh.
  result.setSequence(missing);
  result.setSSRC(ssrc);
}

std::string PacketFEC::rebuild(const PacketHistory &history) const {
  if (!getFECHeader()) return fail<std::string>("Failed to get the fec header. Cannot recover.");
  const char *parity = getLevel0Payload();
  if (!parity) return fail<std::string>("Failed to get the level-0 payload data (XOR'd media data from FEC packet).");
  // A protection length of 0 still gives a non-null payload pointer, hence this separate check.
  if (!getLevel0ProtectionLength()) return fail<std::string>("Failed to get the level-0 protection length.");

  // The FEC header keeps the flags, the payload type and the timestamp where an RTP header has them.
  std::string packet = fecPacketData.substr(0, kFixedHeaderSize).append(parity, getLevel0ProtectionLength());
  // The field is the XOR of the protected lengths, counted without the 12-byte header, so taking
  // out the known ones leaves the missing one. For 100, 80 and 90 it is 110, and 110 ^ 100 ^ 90
  // gives 80.
  size_t length = getLengthRecovery();
  for (const uint16_t sequence : receivedSeqNums) {
    const auto other = history.find(sequence);
    // A number stays in receivedSeqNums even when its packet has since left the history. Without
    // those bytes the XOR cannot be completed.
    if (other == history.end() || !other->second.checkHeader()) return {};
    const std::string_view bytes = other->second.bytes();
    VESK_LOG(Warn, " => XOR header with %u, size: %zu.", sequence, bytes.size() - kFixedHeaderSize);
    xorInto(packet, bytes);
    length ^= bytes.size() - kFixedHeaderSize;
  }
  if (kFixedHeaderSize + length > packet.size())
    return fail<std::string>("The missing packet is longer than what the FEC protects. Cannot recover.");
  packet.resize(kFixedHeaderSize + length);
  // In the FEC header the top two bits are the extension and long-mask flags, so RTP version 2
  // replaces them. The low six bits are kept from the XOR.
  packet[0] = static_cast<char>(0x80 | (packet[0] & 0x3F));
  return packet;
}

} // namespace RTP
