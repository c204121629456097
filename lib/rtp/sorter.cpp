/*
 * Holds early packets by sequence number and hands them to outPacket() once rtpSeq reaches them.
 * For an arrival, arrive() first gives up numbers that are too far behind, or ends the initial
 * holding, then notes overdue numbers, releases what is held, and last deals with the packet
 * itself. Passing on or giving up a number goes through advance(), which moves rtpSeq and keeps
 * rtpWSeq from falling behind it. sendReport() reads the counters gathered on the way and restarts
 * the interval ones.
 */
#include "rtp/sorter.h"

#include "base/bitfields.h"
#include "base/log.h"

namespace RTP {
namespace {

constexpr size_t kPreBufferSize = 5;

} // namespace

void Sorter::setCallback(uint64_t trackId, Callback output) {
  packTrack = trackId;
  callback = std::move(output);
}

void Sorter::outPacket(uint64_t trackId, const Packet &packet) {
  if (callback) callback(trackId, packet);
}

void Sorter::addPacket(const Packet &packet) {
  if (packet.checkHeader()) arrive(packet.getSequence(), &packet);
}

void Sorter::arrive(uint16_t sequence, const Packet *packet) {
  if (first) {
    first = false;
    rtpWSeq = sequence;
    // Starting five numbers early leaves room for packets that were overtaken by the first one: if
    // 1000 arrives first, 995 to 999 still count as early or due, not as late.
    rtpSeq = sequence - kPreBufferSize;
  }
  VESK_LOG(DontEven, "Received packet #%u, current packet is #%u", sequence, rtpSeq);
  if (!preBuffer) {
    giveUpFarBehind(sequence);
  } else if (packBuffer.size() >= kPreBufferSize) {
    endPreBuffering();
  }
  // This follows the giving up, which pulls rtpWSeq along, so numbers just given up are not noted
  // as missing.
  noteMissingBehind(sequence);
  passAllHeld();

  if (sequence == rtpSeq) {
    if (packet) outPacket(packTrack, *packet);
    advance();
  } else if (sequenceDistance(sequence, rtpSeq) > 0) {
    VESK_LOG(VeryHigh, "Buffering early packet #%u->%u", rtpSeq, sequence);
    // An entry without a packet still marks the number as received, so passHeld() steps over it
    // without output. A later arrival without a packet does not erase a packet held here.
    std::optional<Packet> &held = packBuffer[sequence];
    if (packet) held = *packet;
  }
}

void Sorter::endPreBuffering() {
  preBuffer = false;
  const auto earliest = packBuffer.lower_bound(rtpSeq);
  // The map sorts numerically, so after a wrap the earliest packet may be at its start: with
  // rtpSeq 65531 and 0 to 4 held, nothing is found from 65531 up, and 0 is taken.
  rtpSeq = rtpWSeq = (earliest == packBuffer.end() ? packBuffer.begin() : earliest)->first;
}

void Sorter::giveUpFarBehind(uint16_t sequence) {
  while (sequenceDistance(sequence, rtpSeq) > PACKET_DROP_TIMEOUT) {
    if (passHeld()) continue;
    VESK_LOG(VeryHigh, "Giving up on track %" PRIu64 " packet %u", packTrack, rtpSeq);
    ++lostTotal;
    ++lostCurrent;
    advance();
  }
}

void Sorter::noteMissingBehind(uint16_t sequence) {
  for (; sequenceDistance(sequence, rtpWSeq) > PACKET_REORDER_WAIT; ++rtpWSeq) {
    if (!packBuffer.contains(rtpWSeq)) missedSeqs.insert(rtpWSeq);
  }
}

bool Sorter::passHeld() {
  const auto held = packBuffer.extract(rtpSeq);
  if (!held) return false;
  if (held.mapped()) outPacket(packTrack, *held.mapped());
  advance();
  return true;
}

void Sorter::passAllHeld() {
  const uint16_t from = rtpSeq;
  while (passHeld()) {
  }
  if (from != rtpSeq) VESK_LOG(Info, "Sent packets %hu-%hu, now %zu in buffer", from, rtpSeq, packBuffer.size());
}

void Sorter::advance() {
  if (++rtpSeq == 0) ++sequenceWraps;
  if (sequenceDistance(rtpWSeq, rtpSeq) < 0) rtpWSeq = rtpSeq;
  ++packTotal;
  ++packCurrent;
}

void Sorter::sendReport(const ReportFields &fields, const SendCallback &send) {
  // Widened to 64 bits so that the product with 255 below cannot overflow.
  const uint64_t lost = lostCurrent;
  char report[32] = {'\x81', static_cast<char>(201), 0, sizeof report / 4 - 1};
  Bit::htobl(report + 4, fields.senderSsrc);
  Bit::htobl(report + 8, fields.sourceSsrc);
  report[12] = static_cast<char>(lost ? lost * 255 / (lost + packCurrent) : 0);
  Bit::htob24(report + 13, lostTotal);
  Bit::htobs(report + 16, sequenceWraps);
  Bit::htobs(report + 18, rtpSeq);
  Bit::htobl(report + 20, fields.jitter);
  Bit::htobl(report + 24, fields.lastSenderReport);
  Bit::htobl(report + 28, fields.delaySinceSenderReport);
  send(report, sizeof report);
  lostCurrent = packCurrent = 0;
}

} // namespace RTP
