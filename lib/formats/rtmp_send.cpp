/*
 * Packs outgoing RTMP messages into chunks. The Send functions fill one reused message and hand it
 * to Pack, which compares it with the last message on the same chunk stream, kept in lastsend, to
 * choose the shortest header. Pack then cuts the payload into pieces of at most chunk_snd_max
 * bytes, with a NoHeader header before each further piece. Everything is returned in one shared
 * string, so a result must be used before the next call.
 */
#include "base/byte_writer.h"
#include "base/log.h"
#include "formats/flv_tag.h"
#include "formats/rtmp_wire.h"
#include "formats/rtmpchunks.h"

namespace RTMPStream {

uint64_t chunk_snd_max = 128;
uint64_t snd_window_size = 2500000;
uint64_t snd_window_at = 0;
uint64_t snd_cnt = 0;
std::map<uint32_t, Chunk> lastsend;

namespace {

constexpr uint32_t kLongestMessage = 0xFFFFFF;
constexpr uint32_t kControlChunkStream = 2, kTagChunkStream = 4, kMediaChunkStreams = 42;
constexpr uint32_t kMediaMessageStream = 1;
constexpr uint8_t kUserControl = 4, kSetPeerBandwidth = 6;

std::string output;

std::string &refuse(int64_t length) {
  VESK_LOG(Fail, "Cannot pack an RTMP message of %" PRId64 " bytes", length);
  // An empty result tells the caller that there is nothing to send. The entries in lastsend and
  // snd_cnt stay as they were.
  output.clear();
  return output;
}

HeaderType shortestHeader(const Chunk &next, const Chunk &last) {
  // Deltas are unsigned, so a step back in time needs the absolute time of a full header.
  if (next.message_stream_id != last.message_stream_id || next.timestamp < last.timestamp) return FullHeader;
  if (next.message_length != last.message_length || next.message_type_id != last.message_type_id) return SameStream;
  // After 1000 with a delta of 20, a message at 1020 needs no header fields, while 1025 needs a
  // new delta. After a full header, time_delta is the absolute time, just as the receiving side
  // reads it.
  return next.timestamp - last.timestamp == last.time_delta ? NoHeader : SameShape;
}

void appendHeader(const Chunk &chunk, HeaderType type) {
  const uint32_t id = chunk.chunk_stream_id;
  // Ids below 64 fit in the first byte, those up to 319 take one more byte and those up to 65599
  // take two. The low bits then hold 0 or 1 to say which.
  const size_t idBytes = id < kFirstLongId ? 0 : id < kFirstLongId + 256 ? 1 : 2;
  output += static_cast<char>(type | (idBytes ? idBytes - 1 : id));
  Util::appendLittleEndian(output, id - kFirstLongId, idBytes);
  if (type <= SameShape) Util::appendBigEndian(output, chunk.time_field, 3);
  if (type <= SameStream) {
    Util::appendBigEndian(output, chunk.message_length, 3);
    output += static_cast<char>(chunk.message_type_id);
  }
  if (type == FullHeader) Util::appendLittleEndian(output, chunk.message_stream_id, 4);
  // Repeated behind every header of the message, NoHeader included, because readTime expects it
  // there.
  if (chunk.time_field == kExtendedTime) Util::appendBigEndian(output, chunk.time_delta, 4);
}

std::string &send(uint32_t chunkStream, uint8_t type, uint32_t messageStream, uint64_t time, std::string_view bytes) {
  static Chunk message;
  if (bytes.size() > kLongestMessage || !message.payload.assign(bytes)) return refuse(bytes.size());
  message.chunk_stream_id = chunkStream;
  message.message_type_id = type;
  message.message_stream_id = messageStream;
  message.timestamp = time;
  message.message_length = bytes.size();
  return message.Pack();
}

/// The payload is a run of big-endian numbers, each given with its width.
std::string &sendControl(uint8_t type, std::initializer_list<std::pair<uint32_t, size_t>> numbers) {
  std::string bytes;
  for (const auto &[number, width] : numbers) Util::appendBigEndian(bytes, number, width);
  // Control messages always go out under a full header.
  lastsend.erase(kControlChunkStream);
  return send(kControlChunkStream, type, 0, 0, bytes);
}

} // namespace

std::string &Chunk::Pack() {
  if (message_length > std::min<size_t>(payload.size(), kLongestMessage)) return refuse(message_length);
  // Comes after the refusal, so that a refused message leaves no entry that would deny the next
  // one its full header.
  const auto [entry, isFirst] = lastsend.try_emplace(chunk_stream_id);
  Chunk &last = entry->second;
  const HeaderType type = isFirst ? FullHeader : shortestHeader(*this, last);
  const uint64_t time = type == FullHeader ? timestamp : timestamp - last.timestamp;
  // NoHeader must keep the old field, as the receiver does. A full header at 2^32 + 20 ms leaves a
  // time_delta of 20 but a field of all ones, so a repeat 20 ms later still carries the extended
  // time.
  time_field = type == NoHeader ? last.time_field : std::min<uint64_t>(time, kExtendedTime);
  time_delta = time;

  output.clear();
  appendHeader(*this, type);
  for (len_left = 0; len_left < message_length;) {
    if (len_left) appendHeader(*this, NoHeader);
    // The lower bound of 1 keeps the loop moving when the limit is 0. An empty message skips the
    // loop and is a header alone.
    const uint32_t piece = std::clamp<uint64_t>(chunk_snd_max, 1, message_length - len_left);
    output += payload.view().substr(len_left, piece);
    len_left += piece;
  }
  // Must follow the headers, which were derived from the previous entry.
  last = *this;
  snd_cnt += output.size();
  return output;
}

std::string &SendChunk(uint32_t chunkStream, uint8_t type, uint32_t messageStream, std::string_view payload) {
  // With a time of 0, a chunk stream whose last message had a later time gets a full header.
  return send(chunkStream, type, messageStream, 0, payload);
}

std::string &SendMedia(uint8_t type, const void *data, int32_t length, uint32_t timestamp) {
  // Checked before the length is used as an unsigned size. Each type has its own chunk stream,
  // such as 50 for type 8, so deltas are taken within one type.
  if (length < 0) return refuse(length);
  return send(kMediaChunkStreams + type, type, kMediaMessageStream, timestamp,
              Util::asText(Util::asBytes(data, length)));
}

std::string &SendMedia(const FLV::Tag &tag) {
  // All tags share one chunk stream, so a change of type costs at least a SameStream header.
  return send(kTagChunkStream, tag.type(), kMediaMessageStream, tag.tagTime(), tag.payload());
}

std::string &SendCTL(uint8_t type, uint32_t value) {
  // This type has a payload of 5 bytes, not 4; the last one defaults to 0.
  return type == kSetPeerBandwidth ? SendCTL(type, value, 0) : sendControl(type, {{value, 4}});
}

std::string &SendCTL(uint8_t type, uint32_t value, uint8_t extra) {
  return sendControl(type, {{value, 4}, {extra, 1}});
}

std::string &SendUSR(uint8_t event, uint32_t value) { return sendControl(kUserControl, {{event, 2}, {value, 4}}); }

std::string &SendUSR(uint8_t event, uint32_t value, uint32_t second) {
  return sendControl(kUserControl, {{event, 2}, {value, 4}, {second, 4}});
}

} // namespace RTMPStream
