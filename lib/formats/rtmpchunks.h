// RTMP's chunk stream, and the server's side of its handshake.
//
// All state is process-wide and unguarded: this serves one connection, on one thread at a time.
#pragma once

#include "base/resizeable_pointer.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/time.h>

namespace FLV {
class Tag;
}
namespace Socket {
class Buffer;
}

namespace RTMPStream {

/// The message header types, as they sit in a chunk's first byte. Each leaves out more than the one before.
enum HeaderType : uint8_t { FullHeader = 0x00, SameStream = 0x40, SameShape = 0x80, NoHeader = 0xC0 };

/// All of a chunk but its bytes.
struct ChunkFields {
  uint8_t header_type = FullHeader;
  uint32_t chunk_stream_id = 0;
  /// Absolute, in ms.
  uint64_t timestamp = 0;
  /// After a full header, the absolute time.
  uint32_t time_delta = 0;
  /// What the header's 24-bit field held: all ones when an extended timestamp follows.
  uint64_t time_field = 0;
  uint32_t message_length = 0;
  /// The payload bytes in this chunk, and those of its message still to come. After `Pack`, `len_left` is those sent.
  uint32_t real_len = 0;
  uint32_t len_left = 0;
  uint8_t message_type_id = 0;
  uint32_t message_stream_id = 0;
};

/// One chunk, or the message that chunks make up.
class Chunk : public ChunkFields {
public:
  void assignWithoutData(const Chunk &other) { ChunkFields::operator=(other); }

  /// The message as chunks, valid until the next `Pack` by anyone. Empty, with a log line, when `message_length` is
  /// more than the payload or a header can hold.
  std::string &Pack();
  /// Takes whole chunks from the buffer until one completes a message, which this then holds. False when more bytes
  /// are needed.
  bool Parse(Socket::Buffer &buffer);

  Util::ResizeablePointer payload;
  /// The bytes that `Parse` last looked at for a header.
  Util::ResizeablePointer header_buf;

private:
  bool takeChunk(Socket::Buffer &buffer);
};

/// The largest chunk payloads, which the caller sets as the two sides announce them.
extern uint64_t chunk_rec_max, chunk_snd_max;
/// Acknowledgement windows, and the byte counts at the last acknowledgement; kept for the caller.
extern uint64_t rec_window_size, snd_window_size, rec_window_at, snd_window_at;
/// Bytes received and sent. Before `rec_cnt` outgrows 32 bits it starts again, with `rec_window_at` at 0.
extern uint64_t rec_cnt, snd_cnt;
/// Counts headers that leaned on an earlier chunk which never came.
extern uint64_t parseErr;
/// The wall clock at the last `Parse`.
extern timeval lastrec;
/// By chunk stream id. A received entry holds the start of an unfinished message.
extern std::map<uint32_t, Chunk> lastsend, lastrecv;

/// These return what `Pack` does; the caller sends it.
std::string &SendChunk(uint32_t chunkStream, uint8_t type, uint32_t messageStream, std::string_view payload);
std::string &SendMedia(uint8_t type, const void *data, int32_t length, uint32_t timestamp);
std::string &SendMedia(const FLV::Tag &tag);
/// A protocol control message.
std::string &SendCTL(uint8_t type, uint32_t value);
std::string &SendCTL(uint8_t type, uint32_t value, uint8_t extra);
/// A user control message.
std::string &SendUSR(uint8_t event, uint32_t value);
std::string &SendUSR(uint8_t event, uint32_t value, uint32_t second);

/// The size of C1, S1 and S2.
inline constexpr size_t kHandshakeBlockSize = 1536;
/// C0 and C1 as received; S0, S1 and S2 to be sent.
extern std::string handshake_in, handshake_out;

/// Answers `handshake_in` in `handshake_out`; false, with nothing changed, when it is too short.
bool doHandshake();
/// Where a handshake block keeps its digest. Every scheme but 0 uses the place of scheme 1.
uint32_t GetDigestOffset(const void *block, uint8_t scheme);
bool ValidateClientScheme(const void *block, uint8_t scheme);

} // namespace RTMPStream
