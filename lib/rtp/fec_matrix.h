// The state of row and column parity over a stream of equal-sized packets (SMPTE ST 2022-1). `RTP::Packet` drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace RTP {

/// The parity of one row or one column.
struct FecData {
  uint16_t seqNum = 0;    ///< of the first packet in it
  uint32_t timestamp = 0; ///< likewise
  std::vector<uint8_t> bitstring;
};

struct FEC {
  bool needsInit = false;
  uint8_t rows = 0;
  uint8_t columns = 0;
  /// The sequence numbers of the FEC packets last sent.
  uint16_t columnSN = 0;
  uint16_t rowSN = 0;
  /// The place of the next packet, provided that it has the number `nextSequence`.
  uint16_t index = 0;
  uint16_t nextSequence = 0;
  /// The size of every protected payload.
  uint16_t lengthRecovery = 0;
  /// A full row goes out with the packet after it.
  std::optional<unsigned> finishedRow;
  FecData fecRow;
  std::vector<FecData> fecColumns;
  /// Reused for every packet.
  FecData current;
  std::vector<uint8_t> outgoing;
};

} // namespace RTP
