/*
 * Decodes EBML elements in place, without copying their bytes. Variable-size integers give an
 * element's ID and payload size, and a sorted table gives the type for the ID. The getters follow
 * the pointer without checking its bounds, so `needBytes` has to approve the bytes first;
 * `takeChild` does this for each child against what is left of the parent. `find` walks the tree
 * through it, and a null element means both the end and a failure.
 */
#include "formats/ebml.h"

#include "base/bitfields.h"
#include "base/byte_fields.h"
#include "base/log.h"
#include "base/strings.h"

#include <array>

namespace EBML {
namespace {

struct Known {
  uint32_t id;
  Type::Code type;
  const char *name;
};

constexpr auto kKnown = [] {
  std::array table{
#define EBML_ELEMENT(identifier, wireId, type, name) Known{Id::identifier, Type::type, name},
#include "formats/ebml_elements.inc"
#undef EBML_ELEMENT
  };
  // Sorted at compile time because `lookUp` searches by bisection; entries may be listed in any
  // order.
  std::ranges::sort(table, {}, &Known::id);
  return table;
}();

const Known *lookUp(uint32_t id) {
  const auto found = std::ranges::lower_bound(kKnown, id, {}, &Known::id);
  // The search stops at the first ID that is not smaller, which for an unknown ID is a neighbour
  // or the end.
  return found != kKnown.end() && found->id == id ? &*found : nullptr;
}

constexpr uint8_t kLongestInteger = 8;

// The largest value of a given length, at 7 bits per byte: 127 for one byte, 16383 for two.
constexpr uint64_t allOnes(size_t length) { return (uint64_t{1} << 7 * length) - 1; }

bool hasWidth(const Element &element, bool supported, const char *type) {
  if (!supported) VESK_LOG(Warn, "%s payload size %" PRIu64 " not implemented", type, element.getPayloadLen());
  return supported;
}

} // namespace

namespace UniInt {

// The zeros before the first set bit, plus one: 0x80 gives 1 and 0x40 gives 2. A zero byte has
// eight of them, which the remainder turns into length 1.
uint8_t readSize(const char *bytes) { return std::countl_zero(static_cast<uint8_t>(bytes[0])) % 8 + 1; }

uint8_t writeSize(uint64_t value) {
  // A value of all ones is left out, as it stands for an unknown size: 126 takes one byte, 127
  // already two.
  for (uint8_t length = 1; length <= kLongestInteger; ++length)
    if (value < allOnes(length)) return length;
  return 0;
}

uint64_t readInt(const char *bytes) {
  const uint8_t length = readSize(bytes);
  // The mask removes the length marker: 40 7F gives 0x407F & 0x3FFF = 127.
  return bytes[0] == '\xFF' ? UINT64_MAX : Bit::loadBigEndian(bytes, length) & allOnes(length);
}

// The stored number is offset by half the range, 63 for one byte: 0xBF holds 63 and gives 0, 0x80
// gives -63.
int64_t readSInt(const char *bytes) { return readInt(bytes) - allOnes(readSize(bytes)) / 2; }

void writeInt(char *bytes, uint64_t value) {
  const uint8_t length = writeSize(value);
  // One more than all ones is the marker bit, so 5 is written as 0x80 | 5 = 0x85.
  Util::storeBigEndian(bytes, value | (allOnes(length) + 1), length);
}

void writeSInt(char *, int64_t) { VESK_LOG(Fail, "Writing signed UniInt values not yet implemented!"); }

} // namespace UniInt

// Each step makes sure of the bytes that the next one reads: the ID's first byte, then the first
// byte of the size, then the whole header. For A3 88 the header takes 2 bytes and the payload 8,
// so the answer is 10.
uint64_t Element::needBytes(const char *bytes, uint64_t available, bool minimal) {
  if (available < 2) return 2;
  if (const uint64_t toSize = UniInt::readSize(bytes) + 1; available < toSize) return toSize;
  const Element element(bytes);
  if (available < element.getHeaderLen() || (minimal && element.getType() == Type::Master))
    return element.getHeaderLen();
  return element.getOuterLen();
}

std::string Element::getIDString(uint32_t id) {
  const Known *known = lookUp(withoutMarker(id));
  return known ? known->name : Util::formatString("UNKNOWN: 0x%08x", withoutMarker(id));
}

// An ID field can hold more than 32 bits; such IDs are capped at the value that also stands for no
// element.
uint32_t Element::getID() const { return data ? std::min<uint64_t>(UniInt::readInt(data), UINT32_MAX) : UINT32_MAX; }

Type::Code Element::getType() const {
  const Known *known = lookUp(getID());
  return known ? known->type : Type::Unknown;
}

uint8_t Element::getHeaderLen() const {
  if (!data) return 0;
  const uint8_t idLength = UniInt::readSize(data);
  return idLength + UniInt::readSize(data + idLength);
}

uint64_t Element::getPayloadLen() const {
  if (!data) return 0;
  const char *field = data + UniInt::readSize(data);
  const uint64_t size = UniInt::readInt(field);
  // The comparison covers every length: FF and 7F FF both mean an unknown size.
  return size < allOnes(UniInt::readSize(field)) ? size : kUnknownSize;
}

Util::Bytes Element::payload() const {
  const uint64_t size = getPayloadLen();
  return Util::asBytes(getPayload(), size == kUnknownSize ? 0 : size);
}

Element Element::takeChild(Util::ByteReader &rest, unsigned depth) {
  if (rest.empty()) return Element();
  if (depth >= kMaxDepth) {
    VESK_LOG(Warn, "EBML elements are nested too deeply! Aborted.");
    return Element();
  }
  const char *child = Util::asText(rest.rest()).data();
  // Asked without `minimal`, so the child's payload must fit into the rest as well as its header.
  if (rest.skip(needBytes(child, rest.remaining()))) return Element(child);
  VESK_LOG(Warn, "Trying to read beyond boundaries of element! Aborted.");
  return Element();
}

Element Element::find(uint32_t id, unsigned depth) const {
  if (getID() == id) return *this;
  if (getType() != Type::Master) return Element();
  if (minimalMode) {
    VESK_LOG(Error, "Attempted to find child element in header-only EBML buffer!");
    return Element();
  }
  // A malformed child ends the search at this level only; the levels above go on with their next
  // child.
  for (Util::ByteReader rest(payload()); const Element child = takeChild(rest, depth);)
    if (const Element found = child.find(id, depth + 1)) return found;
  return Element();
}

uint64_t Element::getValUInt() const {
  return hasWidth(*this, getPayloadLen() <= 8, "UInt") ? Bit::loadBigEndian(getPayload(), getPayloadLen()) : 0;
}

int64_t Element::getValInt() const {
  // An empty payload has no sign bit to extend, so it is answered before the next step.
  if (!hasWidth(*this, getPayloadLen() <= 8, "Int") || getPayloadLen() == 0) return 0;
  // The sign bit depends on the width: a single byte FF gives -1, while 00 FF gives 255.
  return Util::signExtended(getValUInt(), 8 * getPayloadLen());
}

double Element::getValFloat() const {
  if (getPayloadLen() == sizeof(float)) return Bit::btohf(getPayload());
  return hasWidth(*this, getPayloadLen() == sizeof(double), "Float") ? Bit::btohd(getPayload()) : 0;
}

std::string Element::getValString() const {
  const std::string_view text = Util::asText(payload());
  // With nothing but zero bytes the search gives `npos`, and adding one wraps it to 0, an empty
  // string.
  return std::string(text.substr(0, text.find_last_not_of('\0') + 1));
}

} // namespace EBML
