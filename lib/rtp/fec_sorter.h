// A reorder buffer for video that comes in RED packets (RFC 2198), which repairs losses with their ULPFEC blocks.
#pragma once

#include "rtp/loss_prevention.h"
#include "rtp/sorter.h"
#include "rtp/ulpfec.h"

#include <list>

namespace RTP {

class FECSorter : public Sorter {
public:
  using Sorter::Sorter;

  /// A media block is unwrapped in `bytes` itself. A FEC block is tried once, when it arrives. Packets with several
  /// blocks are refused.
  void addREDPacket(char *bytes, uint32_t length, uint8_t codecPayloadType, uint8_t redPayloadType,
                    uint8_t ulpfecPayloadType);
  /// Of the two, only the form that takes a packet records it in the history.
  void addPacket(const Packet &packet);
  using Sorter::addPacket;
  /// The earliest such block, valid until the next packet is added; null without one.
  PacketFEC *getFECPacketWhichCoversSequenceNumber(uint16_t sequence);

  /// Nothing is recorded or repaired without `kUlpFec`.
  uint8_t lossPrevention = 0;
  /// Both keep to the 500 numbers on either side of the latest arrival.
  PacketHistory packetHistory;
  std::list<PacketFEC> fecPackets;

private:
  void addFecBlock(const Packet &red);
  void repairWith(PacketFEC &block);
  void forgetFarFrom(uint16_t sequence);
};

class FECPacket {
public:
  /// A receiver report that also tells the sender of its last report, by the sorter's `lastNTP` and `lastBootMS`.
  static void sendRTCP_RR(FECSorter &sorter, uint32_t senderSsrc, uint32_t sourceSsrc, const SendCallback &send,
                          uint32_t jitter);
};

} // namespace RTP
