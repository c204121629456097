// One RTP packet (RFC 3550): a view of a received datagram, or the send buffer and counters of an outgoing track.
#pragma once

#include "rtp/fec_matrix.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Socket {
class UDPConnection;
}
namespace SDP {
class Track;
}

namespace RTP {

/// The largest NAL unit that is sent whole; an outgoing packet has room for two more payload bytes.
inline constexpr uint32_t MAX_SEND = 1472;
inline constexpr uint32_t kFixedHeaderSize = 12;

/// Gets each finished packet. The bytes are overwritten once it returns.
using SendCallback = std::function<void(const char *, size_t)>;

/// How far sequence number `a` lies after `b`, across the wrap; negative when it comes first.
constexpr int sequenceDistance(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b); }

/// Header fields that lie outside the packet read as 0 and are not written.
class Packet {
public:
  Packet() = default;
  /// An outgoing packet. The first one sent carries `sequence` - 1.
  Packet(uint32_t payloadType, uint32_t sequence, uint64_t timestamp, uint32_t ssrc, uint32_t csrcCount = 0);
  /// A view of bytes that the caller keeps alive. Setters and send operations write to them.
  Packet(const char *buffer, uint64_t length) : data(const_cast<char *>(buffer)), maxDataLen(length) {}
  /// A copy owns its bytes and takes the counters, but not the FEC state.
  Packet(const Packet &other) { *this = other; }
  Packet &operator=(const Packet &other);

  unsigned getVersion() const { return field(0, 1) >> 6; }
  unsigned getPadding() const { return field(0, 1) >> 5 & 1; }
  unsigned getExtension() const { return field(0, 1) >> 4 & 1; }
  unsigned getContribCount() const { return field(0, 1) & 0x0F; }
  unsigned getMarker() const { return field(1, 1) >> 7; }
  unsigned getPayloadType() const { return field(1, 1) & 0x7F; }
  unsigned getSequence() const { return field(2, 2); }
  unsigned getTimeStamp() const { return field(4, 4); }
  unsigned getSSRC() const { return field(8, 4); }
  /// With the contributing sources and the extension.
  unsigned getHsize() const;
  char *getPayload() const;
  /// Without the padding; 0, with a warning, when that leaves nothing.
  unsigned getPayloadSize() const;
  char *ptr() const { return data; }
  /// The datagram of a view, or the whole buffer of an outgoing packet.
  std::string_view bytes() const { return {data, maxDataLen}; }
  std::string toString() const;
  /// Whether the header and `extra` more bytes are there. Logs the drop when they are not.
  bool checkHeader(size_t extra = 0) const;

  void setSequence(uint16_t sequence) { setField(2, 2, sequence); }
  void setTimestamp(uint32_t timestamp) { setField(4, 4, timestamp); }
  void setSSRC(uint32_t ssrc) { setField(8, 4, ssrc); }
  void increaseSequence() { setSequence(getSequence() + 1); }

  /// The octet count includes headers and FEC packets.
  void sendRTCP_SR(const SendCallback &send) const;
  /// Reports on the stream that `track` receives, and starts its next reporting interval.
  static void sendRTCP_RR(SDP::Track &track, const SendCallback &send);

  // Packetisers, in packetisers.cpp. They keep the caller's timestamp, and send nothing for an empty frame.

  /// One frame in the layout of the stream container. Audio frames are never split: the buffer grows to hold them.
  void sendData(const SendCallback &send, const char *frame, uint32_t length, std::string_view codec);
  /// One NAL unit without length prefix. Only the last unit of a frame gets the marker.
  void sendH264(const SendCallback &send, const char *unit, uint32_t length, bool lastOfFrame);
  void sendH265(const SendCallback &send, const char *unit, uint32_t length, bool lastOfFrame = true);
  void sendVP8(const SendCallback &send, const char *frame, uint32_t length);
  void sendVP9(const SendCallback &send, const char *frame, uint32_t length);
  void sendAV1(const SendCallback &send, const char *temporalUnit, uint32_t length);
  void sendMPEG2(const SendCallback &send, const char *frame, uint32_t length);
  /// Transport stream packets, at most seven, stamped with the boot clock at 90 kHz.
  void sendTS(Socket::UDPConnection *socket, const char *bytes, uint32_t length);
  /// Counts a packet and uses up its number, so that receivers see a loss.
  void sendNoPacket(uint32_t length);

  // Row and column parity, in fec_matrix.cpp.

  /// Takes 4 to 20 rows and 1 to 20 columns, for at most 100 packets.
  bool configureFEC(uint8_t rows, uint8_t columns);
  /// Starts afresh for media packets of that size, fixed header included.
  void initFEC(uint64_t packetSize);
  /// Protects the packet that was just sent, and adds the size of any FEC packets it sends to `bytesSent`. All payloads
  /// must have the size of the first. After a packet that went unprotected the matrix starts over.
  void parseFEC(Socket::UDPConnection *columnSocket, Socket::UDPConnection *rowSocket, uint64_t &bytesSent,
                const char *payload, unsigned length);
  /// Writes the recovery fields of the current header, then the payload: `length` + 8 bytes.
  void generateBitstring(const char *payload, unsigned length, uint8_t *out) const;
  static void applyXOR(const uint8_t *a, const uint8_t *b, uint8_t *out, uint64_t length);
  void sendFec(Socket::UDPConnection *socket, const FecData *parity, bool isColumn);

  /// Free for the embedding code.
  static inline uint64_t startRTCP = 0;

  uint32_t sentPackets = 0;
  uint32_t sentBytes = 0;

private:
  uint32_t field(size_t offset, size_t width) const;
  void setField(size_t offset, size_t width, uint32_t value);
  unsigned paddingSize() const { return getPadding() ? field(maxDataLen - 1, 1) : 0; }

  size_t payloadRoom() const;
  /// Logs the refusal when it does not.
  bool fits(size_t payloadSize) const;
  /// Sends the payload that stands in the buffer.
  void flush(const SendCallback &send, size_t payloadSize, bool marker);
  void emit(const SendCallback &send, std::string_view prefix, std::string_view body, bool marker);
  /// Sends `body` in pieces of at most `limit` bytes, each behind the array that `prefix(first, last)` gives.
  template <typename Prefix>
  void emitPieces(const SendCallback &send, std::string_view body, size_t limit, bool markLast, Prefix prefix);
  void sendAudio(const SendCallback &send, std::string_view frame, std::string_view codec);
  void countSent(size_t payloadSize);

  std::vector<char> storage; ///< empty in a view
  char *data = nullptr;
  uint32_t maxDataLen = 0;
  bool fecEnabled = false;
  FEC fecData;
};

} // namespace RTP
