// Views of the chunks of RIFF files, over bytes that the caller keeps alive, and the header chunks of a WAVE file.
#pragma once

#include "base/byte_fields.h"

#include <iosfwd>
#include <string>

namespace RIFF {

/// Lists that are nested deeper are dumped as invalid.
inline constexpr unsigned kMaxDepth = 64;

/// The fields of an invalid view, and those beyond the payload, read as 0 or empty.
class Chunk {
public:
  /// Invalid, with a log line, when the chunk does not fit in `length` bytes. A length of 0 trusts the chunk.
  Chunk(const void *start, uint32_t length);
  /// Writes the 8-byte header at `start`.
  Chunk(void *start, const char *type, uint32_t payloadSize);

  explicit operator bool() const { return chunkStart; }
  std::string getType() const { return std::string(Util::textAt(header(), 0, 4)); }
  uint32_t getPayloadSize() const { return Util::littleEndianAt(header(), 4, 4); }
  /// As the class that the chunk's type stands for.
  virtual void toPrettyString(std::ostream &out, size_t indent = 0) const { dumpByType(out, indent, 0); }

protected:
  static constexpr size_t kHeaderSize = 8;

  Util::Bytes payload() const { return {chunkStart ? chunkStart + kHeaderSize : nullptr, getPayloadSize()}; }
  uint32_t field(size_t pos, size_t width) const { return Util::littleEndianAt(payload(), pos, width); }
  /// The dump's first line; false when that was all, the view being invalid.
  bool dumpHeading(std::ostream &out, size_t indent, const std::string &note = "", const char *ending = ":") const;
  void dumpAsList(std::ostream &out, size_t indent, unsigned depth) const;

private:
  Util::Bytes header() const { return {chunkStart, chunkStart ? kHeaderSize : 0}; }
  void dumpByType(std::ostream &out, size_t indent, unsigned depth) const;

  const uint8_t *chunkStart;
};

/// A "RIFF" or "LIST" chunk.
class ListChunk : public Chunk {
public:
  ListChunk(const void *start, uint32_t length) : Chunk(start, length) {}

  std::string getIdentifier() const { return std::string(Util::textAt(payload(), 0, 4)); }
  void toPrettyString(std::ostream &out, size_t indent = 0) const override { dumpAsList(out, indent, 0); }
};

class fmt : public Chunk {
public:
  fmt(const void *start, uint32_t length) : Chunk(start, length) {}
  /// A whole chunk with an empty extension. `bps` is in bytes per second, `size` in bits per sample.
  static std::string generate(uint16_t format, uint16_t channels, uint32_t hz, uint32_t bps, uint16_t blockSize,
                              uint16_t size);

  uint16_t getFormat() const { return field(0, 2); }
  /// "?" for a format without a name here.
  std::string getCodec() const;
  uint16_t getChannels() const { return field(2, 2); }
  uint32_t getHz() const { return field(4, 4); }
  uint32_t getBPS() const { return field(8, 4); }
  uint16_t getBlockSize() const { return field(12, 2); }
  uint16_t getSize() const { return field(14, 2); }
  uint16_t getExtLen() const { return field(16, 2); }
  uint16_t getValidBits() const { return Util::littleEndianAt(extension(), 0, 2); }
  uint32_t getChannelMask() const { return Util::littleEndianAt(extension(), 2, 4); }
  /// 16 raw bytes.
  std::string getGUID() const { return std::string(Util::textAt(extension(), 6, 16)); }
  void toPrettyString(std::ostream &out, size_t indent = 0) const override;

private:
  Util::Bytes extension() const;
};

class fact : public Chunk {
public:
  fact(const void *start, uint32_t length) : Chunk(start, length) {}
  static std::string generate(uint32_t samples);

  uint32_t getSamplesPerChannel() const { return field(0, 4); }
  void toPrettyString(std::ostream &out, size_t indent = 0) const override;
};

class ISFT : public Chunk {
public:
  ISFT(const void *start, uint32_t length) : Chunk(start, length) {}

  /// With its trailing zero bytes.
  std::string getSoftware() const { return std::string(Util::asText(payload())); }
  void toPrettyString(std::ostream &out, size_t indent = 0) const override;
};

} // namespace RIFF
