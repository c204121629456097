/*
 * Unwraps RED packets into a reorder buffer and rebuilds lost media from the ULPFEC blocks among
 * them. A media block becomes an ordinary RTP packet and goes through `addPacket`, which records
 * it in the history and passes it to the base sorter. A FEC block is tried against that history,
 * and what it rebuilds takes the same path as a packet that arrived. Each arrival first trims the
 * stored packets and blocks to the numbers near its own.
 */
#include "rtp/fec_sorter.h"

#include "base/log.h"
#include "base/timing.h"

#include <algorithm>
#include <cstdlib>

namespace RTP {
namespace {

constexpr int kHistorySpan = 500;

} // namespace

void FECSorter::addREDPacket(char *bytes, uint32_t length, uint8_t codecPayloadType, uint8_t redPayloadType,
                             uint8_t ulpfecPayloadType) {
  const Packet red(bytes, length);
  if (!red.checkHeader(1)) return;
  char *const block = red.getPayload();
  const uint8_t blockType = *block;
  if (red.getPayloadType() != redPayloadType) {
    VESK_LOG(Fail, "Requested to add a RED packet, but it has an invalid payload type.");
  } else if (blockType & kRedMoreBlocks) {
    VESK_LOG(Fail, "Not yet received a RED packet that had it's F bit set; @todo implement.");
  } else if (blockType == codecPayloadType) {
    // The payload moves down over the one-byte RED header, so the packet ends one byte earlier.
    // The next line keeps the marker bit and puts the codec's payload type in place of RED's.
    std::copy(block + 1, bytes + length, block);
    bytes[1] = static_cast<char>((bytes[1] & 0x80) | codecPayloadType);
    addPacket(Packet(bytes, length - 1));
  } else if (blockType == ulpfecPayloadType) {
    addFecBlock(red);
  } else {
    VESK_LOG(Fail, "Unhandled RED block payload type %u. Check the answer SDP.", blockType);
  }
}

void FECSorter::addPacket(const Packet &packet) {
  if (!packet.checkHeader()) return;
  forgetFarFrom(packet.getSequence());
  if (lossPrevention & kUlpFec) packetHistory[packet.getSequence()] = packet;
  Sorter::addPacket(packet);
}

void FECSorter::addFecBlock(const Packet &red) {
  VESK_LOG(Warn, " => got fec packet: %u", red.getSequence());
  PacketFEC block;
  if (!block.initWithREDPacket(red.ptr(), red.bytes().size())) {
    VESK_LOG(Fail, "Failed to initialize a `PacketFEC`");
    return;
  }
  forgetFarFrom(red.getSequence());
  // The block is used before it is moved into the list below.
  if (lossPrevention & kUlpFec) repairWith(block);
  // Trimming goes by sequence number, so repeated blocks for the same numbers would pile up
  // without this limit on their count.
  if (fecPackets.size() >= kHistorySpan) fecPackets.pop_front();
  fecPackets.push_back(std::move(block));
  // The block used up a number of the stream, so the sorter is told of its arrival, with no packet
  // to deliver.
  arrive(red.getSequence(), nullptr);
}

void FECSorter::repairWith(PacketFEC &block) {
  Packet rebuilt;
  block.tryToRecoverMissingPacket(packetHistory, rebuilt);
  if (!rebuilt.ptr() || !rebuilt.checkHeader()) return;
  // Zeroed because a payload shorter than 8 bytes fills only part of it.
  uint8_t head[8] = {};
  rebuilt.bytes().copy(reinterpret_cast<char *>(head), sizeof head, rebuilt.getHsize());
  VESK_LOG(Warn, " => reconstructed %u, %02X %02X %02X %02X | %02X %02X %02X %02X", rebuilt.getSequence(), head[0],
           head[1], head[2], head[3], head[4], head[5], head[6], head[7]);
  // Goes into the history too, where later blocks can build on it.
  addPacket(rebuilt);
}

void FECSorter::forgetFarFrom(uint16_t sequence) {
  const auto isFar = [sequence](uint16_t other) { return std::abs(sequenceDistance(other, sequence)) > kHistorySpan; };
  // The far numbers are one run, which starts beyond the span and may go on across the wrap.
  auto entry = packetHistory.upper_bound(sequence + kHistorySpan);
  while (!packetHistory.empty()) {
    // At sequence 1000 the walk starts above 1500, runs to 65535, goes on from 0 and stops at 500,
    // the first number near enough. Only the entries it erases and that one are visited.
    if (entry == packetHistory.end()) entry = packetHistory.begin();
    if (!isFar(entry->first)) break;
    entry = packetHistory.erase(entry);
  }
  fecPackets.remove_if([&](const PacketFEC &block) { return isFar(block.getSequenceBaseNumber()); });
}

PacketFEC *FECSorter::getFECPacketWhichCoversSequenceNumber(uint16_t sequence) {
  for (PacketFEC &block : fecPackets) {
    if (block.coversSequenceNumber(sequence)) return &block;
  }
  return nullptr;
}

void FECPacket::sendRTCP_RR(FECSorter &sorter, uint32_t senderSsrc, uint32_t sourceSsrc, const SendCallback &send,
                            uint32_t jitter) {
  // In units of 1/65536 second, as RTCP wants it: 250 ms give 16384. It is 0 while `lastBootMS` is
  // 0.
  const uint32_t delay = sorter.lastBootMS ? (Util::bootMS() - sorter.lastBootMS) * 65536 / 1000 : 0;
  sorter.sendReport({senderSsrc, sourceSsrc, jitter, sorter.lastNTP, delay}, send);
}

} // namespace RTP
