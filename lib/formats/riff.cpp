/*
 * Reads, prints and builds RIFF chunks through views that hold one pointer and copy no payload. A
 * view is checked against its length once, when it is made; a failed check nulls the pointer, and
 * the field getters then give 0 or empty text. Printing starts in toPrettyString, picks a class by
 * the chunk's type in dumpByType, and descends into lists through dumpAsList. The generate
 * functions go the other way and return a whole chunk as a string.
 */
#include "formats/riff.h"

#include "base/byte_writer.h"
#include "base/log.h"
#include "codec/name_table.h"

#include <ostream>

namespace RIFF {
namespace {

constexpr Codec::Name kFormats[] = {{1, "PCM"},    {2, "ADPCM"}, {3, "FLOAT"},  {6, "PCMA"},   {258, "PCMA"},
                                    {370, "PCMA"}, {7, "PCMU"},  {257, "PCMU"}, {369, "PCMU"}, {85, "MP3"}};

/// A chunk whose payload is a run of numbers, each given with its width.
std::string chunkOf(std::string type, std::initializer_list<std::pair<uint32_t, size_t>> numbers) {
  std::string payload;
  for (const auto &[number, width] : numbers) Util::appendLittleEndian(payload, number, width);
  // The size counts the payload alone: the 18 bytes of a generated fmt payload make a chunk of 26.
  Util::appendLittleEndian(type, payload.size(), 4);
  return type + payload;
}

void writeLine(std::ostream &out, size_t indent, const auto &...pieces) {
  ((out << std::string(indent, ' ')) << ... << pieces) << '\n';
}

} // namespace

Chunk::Chunk(const void *start, uint32_t length) : chunkStart(static_cast<const uint8_t *>(start)) {
  if (!start || length == 0) return;
  const Util::Bytes given(chunkStart, length);
  // Kept in 64 bits, since a size field near 2^32 would wrap in 32 and pass the check. The sum is
  // at least 8, so a length of 1 to 7 is refused.
  const uint64_t size = kHeaderSize + Util::littleEndianAt(given, 4, 4);
  if (size <= length) return;
  const std::string type(Util::textAt(given, 0, 4));
  VESK_LOG(Fail, "Chunk %s (%" PRIu64 "b) does not fit in %u bytes length!", type.c_str(), size, length);
  chunkStart = nullptr;
}

Chunk::Chunk(void *start, const char *type, uint32_t payloadSize) : Chunk(start, 0) {
  // copy_n returns the place behind the type, which is where the size goes. The caller provides 8
  // writable bytes at start.
  Util::storeLittleEndian(std::copy_n(type, 4, static_cast<char *>(start)), payloadSize, 4);
}

bool Chunk::dumpHeading(std::ostream &out, size_t indent, const std::string &note, const char *ending) const {
  if (*this) writeLine(out, indent, '[', getType(), "] ", note, '(', kHeaderSize + getPayloadSize(), "b)", ending);
  if (!*this) writeLine(out, indent, "INVALID CHUNK");
  return chunkStart;
}

void Chunk::dumpByType(std::ostream &out, size_t indent, unsigned depth) const {
  const std::string type = getType();
  if (type == "RIFF" || type == "LIST") return dumpAsList(out, indent, depth);
  // A length of 0 suffices, as this view's fit was settled when it was made. An invalid view has
  // an empty type, matches none of these and is reported by dumpHeading.
  if (type == "fmt ") return fmt(chunkStart, 0).toPrettyString(out, indent);
  if (type == "fact") return fact(chunkStart, 0).toPrettyString(out, indent);
  if (type == "ISFT") return ISFT(chunkStart, 0).toPrettyString(out, indent);
  dumpHeading(out, indent, "UNIMPLEMENTED ", "");
}

void Chunk::dumpAsList(std::ostream &out, size_t indent, unsigned depth) const {
  dumpHeading(out, indent, ListChunk(chunkStart, 0).getIdentifier() + " ");
  for (Util::Bytes rest = Util::bytesFrom(payload(), 4); rest.size() >= kHeaderSize;) {
    // At the depth limit the child gets a null start, so it prints as invalid and ends the list.
    // This bounds the recursion on nested input.
    const Chunk child(depth < kMaxDepth ? rest.data() : nullptr, rest.size());
    child.dumpByType(out, indent + 2, depth + 1);
    if (!child) return;
    // An odd payload is followed by a padding byte: 5 bytes of payload advance by 8 + 5 + 1 = 14.
    rest = Util::bytesFrom(rest, kHeaderSize + child.getPayloadSize() + child.getPayloadSize() % 2);
  }
}

std::string fmt::generate(uint16_t format, uint16_t channels, uint32_t hz, uint32_t bps, uint16_t blockSize,
                          uint16_t size) {
  return chunkOf("fmt ", {{format, 2}, {channels, 2}, {hz, 4}, {bps, 4}, {blockSize, 2}, {size, 2}, {0, 2}});
}

std::string fmt::getCodec() const { return Codec::nameOf(getFormat(), kFormats, "?"); }

Util::Bytes fmt::extension() const {
  const Util::Bytes rest = Util::bytesFrom(payload(), 18);
  // The declared length may exceed what the payload holds, so the smaller of the two counts.
  return rest.first(std::min<size_t>(rest.size(), getExtLen()));
}

void fmt::toPrettyString(std::ostream &out, size_t indent) const {
  if (!dumpHeading(out, indent++)) return;
  writeLine(out, indent, "Codec: ", getCodec(), " (", getFormat(), ')');
  writeLine(out, indent, "Channels: ", getChannels());
  writeLine(out, indent, "Sample rate: ", getHz(), "Hz");
  writeLine(out, indent, "Bytes/s: ", getBPS());
  writeLine(out, indent, "Block size: ", getBlockSize(), " bytes");
  writeLine(out, indent, "Sample size: ", getSize(), " bits");
  if (getExtLen() > 0) writeLine(out, indent, "-- extended ", getExtLen(), "bytes --");
  // Each limit is the offset of the field's last byte: valid bits take bytes 0 and 1, the mask 2
  // to 5, the GUID 6 to 21.
  if (getExtLen() > 1) writeLine(out, indent, "Valid bits: ", getValidBits());
  if (getExtLen() > 5) writeLine(out, indent, "Channel mask: ", getChannelMask());
  if (getExtLen() > 21) writeLine(out, indent, "GUID: ", getGUID());
}

std::string fact::generate(uint32_t samples) { return chunkOf("fact", {{samples, 4}}); }

void fact::toPrettyString(std::ostream &out, size_t indent) const {
  if (dumpHeading(out, indent)) writeLine(out, indent + 1, "Samples per channel: ", getSamplesPerChannel());
}

void ISFT::toPrettyString(std::ostream &out, size_t indent) const {
  if (dumpHeading(out, indent)) writeLine(out, indent + 1, "Software: ", getSoftware());
}

} // namespace RIFF
