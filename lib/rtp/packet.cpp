/*
 * Reads and writes RTP header fields in network byte order on one buffer, either the packet's own
 * storage or a caller's bytes. The header accessors go through two bounds-checked helpers and the
 * size methods build on them, so a cut-off datagram gives zeros and clamped sizes.
 */
#include "rtp/packet.h"

#include "base/bitfields.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timing.h"

#include <algorithm>

namespace RTP {
namespace {

constexpr size_t kBufferSize = kFixedHeaderSize + MAX_SEND + 2;

} // namespace

Packet::Packet(uint32_t payloadType, uint32_t sequence, uint64_t timestamp, uint32_t ssrc, uint32_t csrcCount)
    : storage(kBufferSize + 4 * (csrcCount & 0x0F)), data(storage.data()), maxDataLen(storage.size()) {
  setField(0, 1, 0x80 | (csrcCount & 0x0F));
  setField(1, 1, payloadType & 0x7F);
  // The field has 16 bits, so a `sequence` of 0 is stored as 65535.
  setSequence(sequence - 1);
  setTimestamp(timestamp);
  setSSRC(ssrc);
}

Packet &Packet::operator=(const Packet &other) {
  if (this == &other) return *this;
  // The other may be a view of this packet's own buffer.
  storage = other.data && other.maxDataLen ? std::vector(other.data, other.data + other.maxDataLen)
                                           : std::vector<char>(kBufferSize);
  // The vector may have a new buffer now, so the pointer has to follow it. A copied view becomes
  // an owner here.
  data = storage.data();
  maxDataLen = storage.size();
  sentPackets = other.sentPackets;
  sentBytes = other.sentBytes;
  return *this;
}

uint32_t Packet::field(size_t offset, size_t width) const {
  Util::ByteReader reader(data, maxDataLen);
  return reader.skip(offset) ? reader.bigEndian(width).value_or(0) : 0;
}

void Packet::setField(size_t offset, size_t width, uint32_t value) {
  if (offset + width <= maxDataLen) Util::storeBigEndian(data + offset, value, width);
}

unsigned Packet::getHsize() const {
  const unsigned size = kFixedHeaderSize + 4 * getContribCount();
  // The extension's length field counts 32-bit words after its own 4 bytes. Two contributing
  // sources and a length of 3 give 12 + 8 + 4 + 12 = 36.
  return getExtension() ? size + 4 + 4 * field(size + 2, 2) : size;
}

char *Packet::getPayload() const { return data + std::min(getHsize(), maxDataLen); }

// The header size comes from the packet's own fields and may exceed the buffer; without the clamp
// this unsigned subtraction would wrap.
size_t Packet::payloadRoom() const { return maxDataLen - std::min(getHsize(), maxDataLen); }

unsigned Packet::getPayloadSize() const {
  if (paddingSize() < payloadRoom()) return payloadRoom() - paddingSize();
  VESK_LOG(Warn, "Packet has more padding than payload; ignoring packet");
  return 0;
}

bool Packet::checkHeader(size_t extra) const {
  if (getHsize() + extra <= maxDataLen) return true;
  VESK_LOG(Warn, "Dropping RTP packet of %ub: shorter than its header", maxDataLen);
  return false;
}

std::string Packet::toString() const {
  return Util::formatString("%ub RTP packet %spayload type %u, #%u, @%u (%ub header, %ub payload, %ub padding)",
                            maxDataLen, getMarker() ? "(marked) " : "", getPayloadType(), getSequence(), getTimeStamp(),
                            getHsize(), getPayloadSize(), paddingSize());
}

void Packet::sendRTCP_SR(const SendCallback &send) const {
  // The first byte is version 2 with no report blocks, 200 is the sender report type, and the
  // length is in words minus one: 28 / 4 - 1 = 6.
  char report[28] = {'\x80', static_cast<char>(200), 0, sizeof report / 4 - 1};
  Bit::htobl(report + 4, getSSRC());
  Bit::htobll(report + 8, Util::getNTP());
  Bit::htobl(report + 16, getTimeStamp());
  Bit::htobl(report + 20, sentPackets);
  Bit::htobl(report + 24, sentBytes);
  send(report, sizeof report);
}

} // namespace RTP
