// One received ULPFEC block (RFC 5109): which packets it protects, and the repair of one of them. Only level 0 is read.
#pragma once

#include "rtp/packet.h"

#include <map>
#include <set>

namespace RTP {

/// In the one-byte RED block header (RFC 2198): more blocks follow.
inline constexpr uint8_t kRedMoreBlocks = 0x80;

using PacketHistory = std::map<uint16_t, Packet>;

/// Before it holds a block the getters log a failure and give 0, false or null.
class PacketFEC {
public:
  /// Takes the block from a whole RED packet; works once.
  bool initWithREDPacket(const char *packet, size_t length);
  bool extractCoveringSequenceNumbers();

  bool getExtensionFlag() const;
  bool getLongMaskFlag() const;
  uint8_t getNumBytesUsedForMask() const;
  uint16_t getSequenceBaseNumber() const;
  uint16_t getLengthRecovery() const;
  uint16_t getLevel0ProtectionLength() const;
  /// These are also null when the block ends before that part does.
  const char *getFECHeader() const;
  const char *getLevel0Header() const;
  const char *getLevel0Payload() const;

  bool coversSequenceNumber(uint16_t sequence) const { return coveredSeqNums.contains(sequence); }
  void addReceivedSequenceNumber(uint16_t sequence);
  /// Fills `result` only when exactly one protected packet is missing from `history`.
  void tryToRecoverMissingPacket(const PacketHistory &history, Packet &result);

  std::set<uint16_t> coveredSeqNums;
  std::set<uint16_t> receivedSeqNums;

private:
  bool isSet(const char *failure) const;
  const char *part(size_t offset, size_t size) const;
  /// The block with the other packets taken out of it; empty when it does not add up.
  std::string rebuild(const PacketHistory &history) const;

  std::string fecPacketData;
  uint32_t ssrc = 0;
};

} // namespace RTP
