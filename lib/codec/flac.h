// FLAC (RFC 9639) frame headers and metadata blocks, as views of bytes that the caller keeps alive.
#pragma once

#include "codec/comment_list.h"

#include <iosfwd>

namespace FLAC {

/// Whether the four bytes at `data` are the stream marker.
bool is_header(const char *data);

/// The length of a coded frame or sample number, by its first byte; 9 for a byte that starts none.
size_t utfBytes(char first);
/// The number, of up to 36 bits, in the `utfBytes` bytes at `data`; 0 when the first starts none.
uint64_t utfVal(const char *data);

class Frame {
public:
  /// `data` holds four bytes, and for `utfVal` the coded number behind them. Without the sync code every field is 0.
  explicit Frame(const char *data);

  /// 1 and 2 mean that the block size is stored in that many bytes at the header's end.
  uint16_t samples() const;
  /// In Hz. 1, 2 and 3 mean that it is stored at the header's end, 0 that only STREAMINFO has it.
  uint32_t rate() const;
  uint8_t channels() const;
  /// Bits per sample; 0 when only STREAMINFO has it.
  uint8_t size() const;
  uint64_t utfVal() const { return frameData ? FLAC::utfVal(frameData + 4) : 0; }
  std::string toPrettyString() const;

private:
  uint8_t byte(size_t pos) const { return frameData ? frameData[pos] : 0; }

  const char *frameData;
};

/// A block with its 4-byte header. A field beyond the given bytes or the block's own length reads as 0 or empty.
/// The derived views do not check the block's type.
class MetaBlock {
public:
  MetaBlock() = default;
  MetaBlock(const char *data, size_t length) : blockData(data), blockLength(data ? length : 0) {}

  std::string getType() const;
  /// Without the header.
  size_t getSize() const { return Util::bigEndianAt(given(), 1, 3); }
  bool getLast() const { return Util::bigEndianAt(given(), 0, 1) & 0x80; }

  virtual void toPrettyString(std::ostream &out) const { writeHeading(out, ")"); }
  std::string toPrettyString() const;

protected:
  /// What follows the header.
  Util::Bytes body() const;
  uint64_t number(uint64_t pos, size_t width) const { return Util::bigEndianAt(body(), pos, width); }
  std::string text(uint64_t pos, uint64_t count) const { return std::string(Util::textAt(body(), pos, count)); }
  /// False, with nothing written, when the header is not whole.
  bool writeHeading(std::ostream &out, const char *ending = "):") const;

private:
  static constexpr size_t kHeaderSize = 4;

  Util::Bytes given() const { return Util::asBytes(blockData, blockLength); }

  const char *blockData = nullptr;
  size_t blockLength = 0;
};

class StreamInfo : public MetaBlock {
public:
  using MetaBlock::MetaBlock;
  using MetaBlock::toPrettyString;

  uint16_t getMinBlockSize() const { return number(0, 2); }
  uint16_t getMaxBlockSize() const { return number(2, 2); }
  uint32_t getMinFrameSize() const { return number(4, 3); }
  uint32_t getMaxFrameSize() const { return number(7, 3); }
  uint32_t getSampleRate() const { return number(10, 3) >> 4; }
  uint8_t getChannels() const { return body().size() > 12 ? (number(12, 1) >> 1 & 7) + 1 : 0; }
  uint8_t getBits() const { return body().size() > 13 ? (number(12, 2) >> 4 & 0x1F) + 1 : 0; }
  uint64_t getSamples() const { return number(13, 5) & 0xFFFFFFFFF; }
  /// In hexadecimal.
  std::string getMD5() const;
  void toPrettyString(std::ostream &out) const override;
};

class Picture : public MetaBlock {
public:
  using MetaBlock::MetaBlock;
  using MetaBlock::toPrettyString;

  std::string getPicType() const;
  uint32_t getMimeLen() const { return number(4, 4); }
  std::string getMime() const { return text(8, getMimeLen()); }
  uint32_t getDescLen() const { return number(mimeEnd(), 4); }
  std::string getDesc() const { return text(mimeEnd() + 4, getDescLen()); }
  uint32_t getWidth() const { return number(descEnd(), 4); }
  uint32_t getHeight() const { return number(descEnd() + 4, 4); }
  uint32_t getDepth() const { return number(descEnd() + 8, 4); }
  uint32_t getColors() const { return number(descEnd() + 12, 4); }
  /// 0 and null unless the whole picture is there.
  uint32_t getDataLen() const { return picture().size(); }
  const char *getData() const { return Util::asText(picture()).data(); }
  void toPrettyString(std::ostream &out) const override;

private:
  uint64_t mimeEnd() const { return uint64_t{8} + getMimeLen(); }
  uint64_t descEnd() const { return mimeEnd() + 4 + getDescLen(); }
  Util::Bytes picture() const;
};

class VorbisComment : public MetaBlock {
public:
  using MetaBlock::MetaBlock;
  using MetaBlock::toPrettyString;

  uint32_t getVendorSize() const { return list().vendorSize(); }
  std::string getVendor() const { return list().vendor(); }
  uint32_t getCommentCount() const { return list().storedCount(); }
  /// Goes by the block's bytes, not by the stored count.
  std::string getComment(uint32_t index) const { return list().comment(index); }
  void toPrettyString(std::ostream &out) const override;

private:
  Codec::CommentList list() const { return Codec::CommentList(body()); }
};

} // namespace FLAC
