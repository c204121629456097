/*
 * Turns received bytes into whole RTMP messages. For each chunk, takeChunk parses a copy of the
 * header, fills omitted fields from the entry for that chunk stream in lastrecv, and takes bytes
 * from the buffer once the whole chunk is there. Unfinished payloads wait in that map, so messages
 * on different chunk streams may interleave. Parse repeats this until one message is complete.
 */
#include "base/byte_reader.h"
#include "base/log.h"
#include "formats/rtmp_wire.h"
#include "formats/rtmpchunks.h"
#include "net/socket_buffer.h"

#include <algorithm>
#include <utility>

namespace RTMPStream {

uint64_t chunk_rec_max = 128;
uint64_t rec_window_size = 2500000;
uint64_t rec_window_at = 0;
uint64_t rec_cnt = 0;
uint64_t parseErr = 0;
timeval lastrec;
std::map<uint32_t, Chunk> lastrecv;

namespace {

// At most 3 bytes of basic header, 11 of message header and 4 of extended time.
constexpr size_t kLongestHeader = 18;
constexpr uint64_t kRolloverAt = 0xF0000000;

bool readBasicHeader(Util::ByteReader &header, ChunkFields &chunk) {
  const uint8_t first = header.u8();
  const uint32_t id = first & 0x3F;
  chunk.header_type = first & 0xC0;
  // An id of 0 means one more byte and 1 means two, hence the width id + 1. After a 1, the bytes
  // 02 01 give 64 + 258 = 322.
  chunk.chunk_stream_id = id > 1 ? id : kFirstLongId + header.littleEndian(id + 1).value_or(0);
  if (header.ok()) VESK_LOG(DontEven, "Parsing RTMP chunk header (%#.2hhX) at offset %#zx", first, size_t{rec_cnt});
  return header.ok();
}

Chunk &earlierChunk(const ChunkFields &chunk) {
  static bool warned = false;
  // The entry stays even if the chunk proves incomplete, so a retry finds it and does not count
  // the same error twice.
  const auto [entry, isFirst] = lastrecv.try_emplace(chunk.chunk_stream_id);
  if (isFirst && chunk.header_type != FullHeader) {
    ++parseErr;
    if (!std::exchange(warned, true))
      VESK_LOG(Warn, "Warning: Header type 0x%02X with no valid previous chunk!", chunk.header_type);
  }
  return entry->second;
}

/// What the header leaves out is taken from the earlier chunk.
bool readMessageHeader(Util::ByteReader &header, ChunkFields &chunk, const ChunkFields &earlier) {
  const uint8_t type = chunk.header_type;
  // The comparisons rely on the order of the HeaderType values, and the reads must follow the
  // order of the fields on the wire.
  chunk.time_field = type <= SameShape ? header.u24() : earlier.time_field;
  chunk.message_length = type <= SameStream ? header.u24() : earlier.message_length;
  chunk.message_type_id = type <= SameStream ? header.u8() : earlier.message_type_id;
  chunk.message_stream_id = type == FullHeader ? header.littleEndian(4).value_or(0) : earlier.message_stream_id;
  if (!header.ok()) {
    VESK_LOG(DontEven, "Cannot read whole header");
    return false;
  }
  // A short header goes on with an unfinished message, while one that carries a length starts
  // anew. With a limit of 128, a message of 300 bytes gives real_len 128, 128, 44 and len_left
  // 172, 44, 0.
  const uint32_t due = type > SameStream && earlier.len_left ? earlier.len_left : chunk.message_length;
  chunk.real_len = std::min<uint64_t>(due, std::max<uint64_t>(chunk_rec_max, 1));
  chunk.len_left = due - chunk.real_len;
  VESK_LOG(DontEven, "Parsing RTMP chunk result: len_left=%d, real_len=%d", chunk.len_left, chunk.real_len);
  return true;
}

/// Some peers write a small step back as a negative 32-bit number, under any header type.
bool isStepBack(uint32_t time, uint64_t earlier) {
  // The last test keeps the result from falling below 0. A time of 0xFFFFFFF6 is -10, so it takes
  // 1000 to 990.
  return time > 0xFFFF8000 && static_cast<uint32_t>(earlier) < 0xFFFF0000 && earlier >= -time;
}

bool readTime(Util::ByteReader &header, ChunkFields &chunk, const ChunkFields &earlier) {
  // The field may come from the earlier chunk, so the 4 extra bytes are also read behind a
  // NoHeader chunk.
  const bool extended = chunk.time_field == kExtendedTime;
  const uint32_t time = extended ? header.u32() : chunk.time_field;
  if (!header.ok()) {
    VESK_LOG(DontEven, "Cannot read timestamp");
    return false;
  }
  // Further chunks of a message keep its time. A NoHeader chunk that starts a new message applies
  // the carried delta again: 1000 with a delta of 20 becomes 1020.
  const bool continues = chunk.header_type == NoHeader && earlier.len_left;
  chunk.time_delta = continues ? earlier.time_delta : time;
  if (continues) {
    chunk.timestamp = earlier.timestamp;
  } else if (isStepBack(time, earlier.timestamp)) {
    chunk.timestamp = earlier.timestamp + static_cast<int32_t>(time);
    VESK_LOG(DontEven, "Extended negative relative timestamp: %" PRIu64, chunk.timestamp);
  } else {
    chunk.timestamp = (chunk.header_type == FullHeader ? 0 : earlier.timestamp) + time;
    if (extended)
      VESK_LOG(DontEven, "Extended timestamp: %" PRIu64 " (prev: %" PRIu64 ")", chunk.timestamp, earlier.timestamp);
  }
  return true;
}

void countReceived(size_t bytes) {
  rec_cnt += bytes;
  if (rec_cnt < kRolloverAt) return;
  VESK_LOG(Info, "Resetting receive window due to impending rollover");
  rec_cnt -= kRolloverAt;
  rec_window_at = 0;
}

} // namespace

bool Chunk::takeChunk(Socket::Buffer &buffer) {
  gettimeofday(&lastrec, nullptr);
  header_buf.truncate(0);
  buffer.copy(header_buf, kLongestHeader);
  Util::ByteReader header(header_buf.view());
  if (!readBasicHeader(header, *this)) return false;
  Chunk &earlier = earlierChunk(*this);
  if (!readMessageHeader(header, *this, earlier) || !readTime(header, *this, earlier)) return false;
  // Until this check passes, neither the buffer nor the earlier chunk's fields have changed, so
  // the next call can parse the same chunk from its start.
  if (!buffer.available(header.position() + real_len)) {
    VESK_LOG(DontEven, "Cannot read all data yet");
    return false;
  }

  Util::ResizeablePointer &start = earlier.len_left ? earlier.payload : payload;
  // The bytes of the message up to and including this chunk: 300 - 44 = 256 for the second of the
  // three above.
  const size_t received = message_length - len_left;
  // Doubling keeps a long message cheap, and a length that is only announced costs nothing.
  if (start.rsize() < received && !start.allocate(std::min<size_t>(2 * received, message_length))) return false;
  if (earlier.len_left) payload = std::move(earlier.payload);
  // Keeps what came before this chunk. For a new message that is 0 bytes, which drops leftovers
  // and any abandoned message.
  payload.truncate(received - real_len);
  buffer.skip(header.position());
  if (real_len) buffer.remove(payload, real_len);
  earlier.assignWithoutData(*this);
  // An unfinished payload moves back to the map, leaving this one empty. A finished one stays here
  // for the caller.
  if (len_left) earlier.payload = std::exchange(payload, {});
  countReceived(header.position() + real_len);
  return true;
}

bool Chunk::Parse(Socket::Buffer &buffer) {
  // One call yields at most one message, so callers repeat it until it returns false to drain the
  // buffer.
  while (takeChunk(buffer))
    if (len_left == 0) return true;
  return false;
}

} // namespace RTMPStream
