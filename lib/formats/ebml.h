// Reads EBML (RFC 8794), the element format of Matroska and WebM, in bytes that the caller keeps alive.
//
// A view trusts that its element is there: ask `Element::needBytes` first. It never reads beyond that element.
// IDs are handled without their length marker, so SimpleBlock, A3 on the wire, is 0x23.
#pragma once

#include "base/byte_reader.h"

#include <string>
#include <vector>

namespace EBML {

/// Variable-size integers, whose first byte tells their length.
namespace UniInt {
uint8_t readSize(const char *bytes);
/// 0 for a value too large to be written.
uint8_t writeSize(uint64_t value);
/// The single byte FF gives all bits set.
uint64_t readInt(const char *bytes);
int64_t readSInt(const char *bytes);
/// Writes `writeSize` bytes.
void writeInt(char *bytes, uint64_t value);
/// Only logs that it is not provided.
void writeSInt(char *bytes, int64_t value);
} // namespace UniInt

/// The size of an element whose end is not known yet, as in live streams.
inline constexpr uint64_t kUnknownSize = UINT64_MAX;
/// Masters that are nested deeper are not entered.
inline constexpr unsigned kMaxDepth = 64;
/// 2001-01-01, from which dates count, in ms since 1970.
inline constexpr int64_t kDateEpochMs = 978307200000;

/// Tells the marker's place from the ID's magnitude.
constexpr uint32_t withoutMarker(uint32_t id) {
  return id & (id < 0x100 ? 0x7F : id < 0x10000 ? 0x3FFF : id < 0x1000000 ? 0x1FFFFF : 0xFFFFFFF);
}

namespace Id {
#define EBML_ELEMENT(identifier, wireId, type, name) inline constexpr uint32_t identifier = withoutMarker(wireId);
#include "formats/ebml_elements.inc"
#undef EBML_ELEMENT
} // namespace Id

namespace Type {
enum Code : uint8_t { Unknown, Master, UInt, Int, String, Utf8, Binary, Float, Date, Block };
}

/// An element of unknown size counts as its header alone; its children are read as the elements that follow it.
class Element {
public:
  /// With `minimal`, the children of a master need not be there.
  explicit Element(const char *bytes = nullptr, bool minimal = false) : data(bytes), minimalMode(minimal) {}

  /// How many bytes the element at `bytes` needs. An answer above `available` may grow once those have arrived.
  static uint64_t needBytes(const char *bytes, uint64_t available, bool minimal = false);
  /// Takes an ID with or without its marker.
  static std::string getIDString(uint32_t id);

  explicit operator bool() const { return data; }
  uint32_t getID() const;
  Type::Code getType() const;
  uint8_t getHeaderLen() const;
  /// `kUnknownSize` for a size that is all ones, at any length.
  uint64_t getPayloadLen() const;
  uint64_t getOuterLen() const { return getHeaderLen() + payload().size(); }
  const char *getPayload() const { return data + getHeaderLen(); }
  /// Depth first, starting with this element itself; the null element when there is none.
  Element findChild(uint32_t id) const { return find(id, 0); }

  /// A payload of a width that the type does not have gives 0 and a log line.
  uint64_t getValUInt() const;
  int64_t getValInt() const;
  double getValFloat() const;
  /// In ms since 1970.
  int64_t getValDate() const { return getValInt() / 1000000 + kDateEpochMs; }
  /// Without trailing zero bytes.
  std::string getValString() const;
  std::string getValStringUntrimmed() const { return std::string(Util::asText(payload())); }

  /// A `detail` from 4 on adds frame sizes and longer binary values, from 6 frame bytes, from 10 whole blocks.
  virtual std::string toPrettyString(uint8_t indent = 0, uint8_t detail = 3) const;

protected:
  Util::Bytes payload() const;

private:
  /// Takes the next child from the rest of a payload; the null element at its end, or for one that is malformed.
  static Element takeChild(Util::ByteReader &rest, unsigned depth);
  Element find(uint32_t id, unsigned depth) const;
  void print(std::string &out, size_t indent, uint8_t detail, unsigned depth) const;

  const char *data;
  bool minimalMode;
};

/// A SimpleBlock or a Block.
class Block : public Element {
public:
  enum Lacing : uint8_t { NoLacing, XiphLacing, FixedLacing, EbmlLacing };

  explicit Block(const char *bytes = nullptr) : Element(bytes) {}

  uint64_t getTrackNum() const;
  /// Relative to the cluster.
  int16_t getTimecode() const;
  bool isKeyframe() const { return flags() & 0x80; }
  bool isInvisible() const { return flags() & 0x08; }
  bool isDiscardable() const { return flags() & 0x01; }
  Lacing getLacing() const { return static_cast<Lacing>(flags() >> 1 & 3); }

  /// 1 to 256.
  uint16_t getFrameCount() const;
  /// 0 and null beyond the last frame, and in a block whose lace sizes do not fit. Without lacing the index is ignored;
  /// with fixed lacing it is for the size.
  uint32_t getFrameSize(uint8_t index) const { return frame(getLacing() == FixedLacing ? 0 : index).size(); }
  const char *getFrameData(uint8_t index) const { return Util::asText(frame(index)).data(); }

  std::string toPrettyString(uint8_t indent = 0, uint8_t detail = 3) const override;

private:
  Util::Bytes afterTrackNumber() const;
  uint8_t flags() const;
  Util::Bytes afterFlags() const;
  /// Of a laced block; none when it is malformed.
  std::vector<Util::Bytes> lacedFrames() const;
  Util::Bytes frame(uint8_t index) const;
};

} // namespace EBML
