/*
 * Protects a stream of equal-sized RTP packets with XOR parity over the rows and columns of a
 * matrix, sent as packets of their own on two sockets. `configureFEC` only stores the shape; the
 * first packet given to `parseFEC` fixes the payload size and the buffers. Each packet is
 * flattened into a bitstring and folded into one row and one column, and `sendFec` turns a
 * complete parity into a packet. All of this state lives in `fecData`, so packets must come in
 * sending order.
 */
#include "rtp/fec_matrix.h"

#include "base/bitfields.h"
#include "base/log.h"
#include "net/udp.h"
#include "rtp/packet.h"

#include <algorithm>
#include <utility>

namespace RTP {
namespace {

/// A bitstring starts with two header bytes, the timestamp and the payload size.
constexpr size_t kTimestampAt = 2, kLengthAt = 6, kPayloadAt = 8;
constexpr size_t kFecHeadersSize = kFixedHeaderSize + 16;
constexpr uint8_t kFecPayloadType = 96;

// The first packet replaces the old parity whole, so nothing needs clearing between rows or
// matrices. It also leaves its number and timestamp there, which later packets do not touch.
void accumulate(FecData &parity, const FecData &packet, bool isFirst) {
  if (isFirst) {
    parity = packet;
    return;
  }
  Packet::applyXOR(parity.bitstring.data(), packet.bitstring.data(), parity.bitstring.data(), parity.bitstring.size());
}

const char *shapeError(unsigned rows, unsigned columns) {
  if (rows < 4 || rows > 20) return "Rows should have a value between 4-20";
  if (columns < 1 || columns > 20) return "Columns should have a value between 1-20";
  return rows * columns > 100 ? "The product of rows * columns cannot exceed 100" : nullptr;
}

} // namespace

bool Packet::configureFEC(uint8_t rows, uint8_t columns) {
  if (const char *error = shapeError(rows, columns)) {
    VESK_LOG(Error, "%s", error);
    return false;
  }
  fecEnabled = true;
  // A new shape drops all earlier state, the FEC sequence numbers included, while a refused one
  // leaves the former setup running.
  fecData = {.needsInit = true, .rows = rows, .columns = columns};
  VESK_LOG(Info, "Enabling 2d-fec with %u rows and %u columns", rows, columns);
  return true;
}

void Packet::initFEC(uint64_t packetSize) {
  // Everything but the shape returns to its default, which also clears `needsInit`. With payloads
  // of 1316 bytes, a bitstring then has 8 + 1316 = 1324.
  fecData = {.rows = fecData.rows, .columns = fecData.columns};
  fecData.lengthRecovery = packetSize - kFixedHeaderSize;
  fecData.fecColumns.resize(fecData.columns);
  fecData.current.bitstring.resize(kPayloadAt + fecData.lengthRecovery);
}

void Packet::generateBitstring(const char *payload, unsigned length, uint8_t *out) const {
  // The mask drops the two version bits, which are the same in every packet. The padding,
  // extension, CSRC count, marker and payload type bits stay, to be recovered by XOR.
  Bit::htobs(out, field(0, 2) & 0x3FFF);
  Bit::htobl(out + kTimestampAt, getTimeStamp());
  Bit::htobs(out + kLengthAt, length);
  std::copy_n(payload, length, out + kPayloadAt);
}

// `out` may be `a` itself, as `accumulate` has it.
void Packet::applyXOR(const uint8_t *a, const uint8_t *b, uint8_t *out, uint64_t length) {
  std::transform(a, a + length, b, out, std::bit_xor<uint8_t>());
}

void Packet::sendFec(Socket::UDPConnection *socket, const FecData *parity, bool isColumn) {
  const std::vector<uint8_t> &bits = parity->bitstring;
  if (bits.size() < kPayloadAt) return;
  std::vector<uint8_t> &out = fecData.outgoing;
  out.assign(kFecHeadersSize, 0);
  out[0] = 0x80 | (bits[0] & 0x3F);
  out[1] = (bits[1] & 0x80) | kFecPayloadType;
  Bit::htobs(&out[2], ++(isColumn ? fecData.columnSN : fecData.rowSN));
  Bit::htobl(&out[4], parity->timestamp);
  Bit::htobs(&out[12], parity->seqNum);
  // This is the XOR of the lengths, not a length: over 5 packets of 1316 bytes it is 1316, over 4
  // it is 0.
  std::copy_n(&bits[kLengthAt], 2, &out[14]);
  out[16] = bits[1] | 0x80;
  std::copy_n(&bits[kTimestampAt], 4, &out[20]);
  out[24] = isColumn ? 0 : 0x40;
  // The step between the numbers of neighbouring members, and then how many there are. With 5 rows
  // and 10 columns, a column has step 10 and 5 members, a row step 1 and 10 members.
  out[25] = isColumn ? fecData.columns : 1;
  out[26] = isColumn ? fecData.rows : fecData.columns;
  out.insert(out.end(), bits.begin() + kPayloadAt, bits.end());
  socket->SendNow(reinterpret_cast<const char *>(out.data()), out.size());
  ++sentPackets;
  sentBytes += out.size();
}

void Packet::parseFEC(Socket::UDPConnection *columnSocket, Socket::UDPConnection *rowSocket, uint64_t &bytesSent,
                      const char *payload, unsigned length) {
  if (!fecEnabled) return;
  FEC &fec = fecData;
  if (fec.needsInit) initFEC(length + kFixedHeaderSize);
  // A packet left out here does not advance `nextSequence`, so the next one counts as following a
  // gap and starts a new matrix.
  if (length != fec.lengthRecovery) {
    VESK_LOG(Warn, "RTP packet size should be constant, expected %u but got %u", fec.lengthRecovery, length);
    return;
  }
  // The header is taken to hold the number after this packet's already. The subtraction wraps in
  // 16 bits, from 0 to 65535.
  fec.current.seqNum = getSequence() - 1;
  fec.current.timestamp = getTimeStamp();
  generateBitstring(payload, length, fec.current.bitstring.data());
  // A receiver works out the members of a row or column from the first one's number, so neither can span a gap.
  if (std::exchange(fec.nextSequence, getSequence()) != fec.current.seqNum) fec.index = 0;

  const auto send = [&](Socket::UDPConnection *socket, const FecData &parity, bool isColumn, unsigned number) {
    VESK_LOG(Insane, "Sending completed FEC packet at %s %u", isColumn ? "column" : "row", number);
    sendFec(socket, &parity, isColumn);
    bytesSent += kFecHeadersSize + length;
  };
  const unsigned row = fec.index / fec.columns, column = fec.index % fec.columns;
  // Must come before the accumulation below, which overwrites `fecRow` at column 0. The row was
  // complete, so it is sent even when a gap has just reset the index.
  if (const auto finished = std::exchange(fec.finishedRow, std::nullopt)) send(rowSocket, fec.fecRow, false, *finished);
  accumulate(fec.fecRow, fec.current, column == 0);
  accumulate(fec.fecColumns[column], fec.current, row == 0);
  if (column + 1 == fec.columns) fec.finishedRow = row;
  // A column is complete once its packet in the last row is in, so the columns go out one by one
  // along that row.
  if (row + 1 == fec.rows) send(columnSocket, fec.fecColumns[column], true, column);
  fec.index = (fec.index + 1) % (fec.rows * fec.columns);
}

} // namespace RTP
