// JSON::Value in the packed form (KXMI), and framed as a packet.
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/json.h"
#include "base/kxmi.h"
#include "base/log.h"
#include "net/socket.h"

#include <algorithm>
#include <bit>

namespace JSON {
namespace {

using KXSC::kPackedEnd;
using KXSC::PackedType;
using enum PackedType;

/// Magic, size, track id and time.
constexpr size_t kMediaHeadSize = 20;

/// An empty key would read as the terminator.
bool isPackable(const std::string &key) { return !key.empty() && key.size() <= UINT16_MAX; }

void packNumber(std::string &out, PackedType type, uint64_t number, size_t width) {
  out += static_cast<char>(type);
  Util::appendBigEndian(out, number, width);
}

// The keys in `leaveOut` are dropped from the outermost object alone, as the nested calls pass no
// set. Without such a set, the bytes written must match what packedSize() counts, since
// headerPacket() writes that count in front of them.
void pack(std::string &out, const Value &value, const KeySet &leaveOut = emptyset) {
  switch (value.type()) {
  case T_NULL:
  case T_UNSET: out += static_cast<char>(PackedNull); break;
  case T_BOOL: packNumber(out, PackedInt, value.asBool(), 8); break;
  case T_INT: packNumber(out, PackedInt, value.asInt(), 8); break;
  case T_DOUBLE: packNumber(out, PackedDouble, std::bit_cast<uint64_t>(value.asDouble()), 8); break;
  case T_STRING:
  case T_RAW:
    packNumber(out, PackedString, value.asStringRef().size(), 4);
    out += value.asStringRef();
    break;
  case T_ARRAY:
    out += static_cast<char>(PackedArray);
    for (const Value &element : value.elements()) pack(out, element);
    out += kPackedEnd;
    break;
  case T_OBJECT:
    out += static_cast<char>(PackedObject);
    for (const auto &[key, member] : value.members()) {
      // A key that cannot be packed is dropped with its whole member and without a message;
      // packedSize() applies the same test.
      if (!isPackable(key) || leaveOut.contains(key)) continue;
      Util::appendBigEndian(out, key.size(), 2);
      pack(out += key, member);
    }
    out += kPackedEnd;
    break;
  }
}

std::string headerPacket(const Value &object) {
  std::string packet = "KXSC";
  Util::appendBigEndian(packet, object.packedSize(), 4);
  pack(packet, object);
  return packet;
}

/// The members "trackid" and "time" go into the head.
std::string mediaPacket(const Value &object, bool withDataType) {
  KeySet leaveOut{"trackid", "time"};
  if (!withDataType) leaveOut.insert("datatype");
  // The letters "size" hold the place of four bytes that are filled in at the end. packedSize()
  // would not do here, as it also counts the members left out.
  std::string packet = "KXP2size";
  Util::appendBigEndian(packet, object["trackid"].asInt(), 4);
  Util::appendBigEndian(packet, object["time"].asInt(), 8);
  pack(packet, object, leaveOut);
  // The size counts neither the magic nor itself: it is the 12 bytes of track id and time plus the
  // packed object.
  Util::storeBigEndian(&packet[4], packet.size() - 8, 4);
  return packet;
}

// An existing "trackid" wins, even when it is 0. Otherwise "video" gives 1, and an unknown or
// missing type gives 0, which makes netPrepare() keep "datatype" in the packet.
uint32_t trackIdOf(const Value &object) {
  if (object.isMember("trackid")) return static_cast<uint32_t>(object["trackid"].asInt());
  const std::string &type = object["datatype"].asStringRef();
  return type == "video" ? 1 : type == "audio" ? 2 : type == "meta" ? 3 : 0;
}

// Reads recursively with one cursor for all depths. A false result ends the enclosing containers
// too, but what they have read so far stays in the value.
class PackedReader {
public:
  PackedReader(const char *data, uint64_t length, uint32_t position) : bytes(data, length) {
    bytes.skip(std::min<uint64_t>(position, length));
  }

  uint32_t position() const { return static_cast<uint32_t>(bytes.position()); }

  /// False, with the position unchanged, at a scalar that is cut off; also where containers nest too deep.
  bool read(Value &out, unsigned depth = 0) {
    out.unset();
    if (bytes.empty()) return false;
    const Util::ByteReader start = bytes;
    const uint8_t type = bytes.u8();
    // The outermost container has depth 0, so 128 nested ones are read and the next is refused,
    // with its type byte already consumed.
    if (type == PackedArray) return depth < kMaxDepth && readArray(out, depth);
    if (type == PackedObject || type == PackedAltObject) return depth < kMaxDepth && readObject(out, depth);
    if (readScalar(type, out)) return true;
    bytes = start;
    return false;
  }

private:
  bool readScalar(uint8_t type, Value &out) {
    if (type == PackedNull) {
      out.null();
    } else if (type == PackedString) {
      const auto text = bytes.lengthPrefixed(4);
      if (!text) return false;
      out = Util::asText(*text);
    } else if (type == PackedInt || type == PackedDouble) {
      const auto bits = bytes.bigEndian(8);
      if (!bits) return false;
      out = type == PackedInt ? Value(*bits) : Value(std::bit_cast<double>(*bits));
    } else {
      // The result is still true: the value stays unset, just the type byte is consumed, and an
      // enclosing container goes on with the byte after it.
      VESK_LOG(Fail, "Unimplemented KXMI type %hhx, @ %u / %zu - returning.", type, position() - 1,
               bytes.position() + bytes.remaining());
    }
    return true;
  }

  /// Steps over a terminator, or what the end of the data has left of one.
  bool containerEnds() {
    // Two bytes decide, because an object has a two-byte key length in this place. With no bytes
    // left the comparison is with an empty text and succeeds, which ends the loops of both
    // container readers at the end of the data.
    if (!kPackedEnd.starts_with(Util::asText(bytes.rest()).substr(0, 2))) return false;
    bytes.skip(std::min(kPackedEnd.size(), bytes.remaining()));
    return true;
  }

  bool readArray(Value &out, unsigned depth) {
    while (!containerEnds()) {
      // The element is appended before it is read, so one that fails stays in the array as unset.
      if (!read(out.append(), depth + 1)) return false;
    }
    return true;
  }

  bool readObject(Value &out, unsigned depth) {
    while (!containerEnds()) {
      const auto key = bytes.lengthPrefixed(2);
      // A repeated key finds the existing member, and read() clears it first, so the last one
      // wins.
      if (!key || !read(out[Util::asText(*key)], depth + 1)) return false;
    }
    return true;
  }

  Util::ByteReader bytes;
};

} // namespace

std::string Value::toPacked() const {
  std::string packed;
  pack(packed, *this);
  return packed;
}

// Counts without packing: {"a":1} takes 1 for the type, 2 + 1 for the key, 9 for the number, and
// the terminator. Change it together with pack().
uint64_t Value::packedSize() const {
  if (isNull()) return 1;
  if (isString()) return 5 + strValue.size();
  if (!isArray() && !isObject()) return 9;
  uint64_t total = 1 + kPackedEnd.size();
  for (const Value &element : elements()) total += element.packedSize();
  for (const auto &[key, member] : members()) total += isPackable(key) ? 2 + key.size() + member.packedSize() : 0;
  return total;
}

void Value::netPrepare() {
  if (!isObject()) {
    VESK_LOG(Error, "Only objects may be netpacked!");
  } else if (isMember("datatype") || isMember("trackid")) {
    Value &self = *this;
    const uint32_t trackId = trackIdOf(self);
    self["trackid"] = trackId;
    self["time"] = self["time"].asInt();
    strValue = mediaPacket(self, trackId == 0);
    // This comes after packing, so a missing "datatype" becomes an empty string in the object but
    // does not enter the packet just built.
    self["datatype"] = self["datatype"].asString();
  } else {
    strValue = headerPacket(*this);
  }
}

const std::string &Value::toNetPacked() {
  if (!isObject()) {
    VESK_LOG(Info, "Ignored attempt to netpack a non-object.");
    return nullObj.asStringRef();
  }
  // A packet starts with its magic, so an empty string means that none was built yet.
  if (strValue.empty()) netPrepare();
  return strValue;
}

void Value::sendTo(Socket::Connection &connection) const {
  if (isMember("trackid") && isMember("time")) {
    // Built anew from the current members, not taken from the stored packet. "datatype" is left
    // out here even when the track id is 0.
    connection.SendNow(mediaPacket(*this, false));
  } else {
    connection.SendNow(isMember("tracks") ? headerPacket(*this) : toPacked());
  }
}

void fromKXMI(const char *data, uint64_t length, uint32_t &pos, Value &out) { out = fromKXMI(data, length, pos); }

Value fromKXMI(const char *data, uint64_t length, uint32_t &pos) {
  Value value;
  PackedReader reader(data, length, pos);
  reader.read(value);
  // The reader clamps its start to the length, so a `pos` of 50 in 20 bytes would come back as 20;
  // the maximum keeps it from moving backwards.
  pos = std::max(pos, reader.position());
  return value;
}

void fromKXMI(std::string_view bytes, Value &out) { out = fromKXMI(bytes); }

Value fromKXMI(std::string_view bytes) {
  uint32_t pos = 0;
  return fromKXMI(bytes.data(), bytes.size(), pos);
}

void fromKXMI2(const char *data, uint64_t length, uint32_t &pos, Value &out) {
  Util::ByteReader head(data, length);
  head.skip(pos);
  const uint32_t trackId = head.u32();
  const uint64_t time = head.u64();
  if (length < kMediaHeadSize || !head.ok()) return;
  pos = static_cast<uint32_t>(head.position());
  fromKXMI(data, length, pos, out);
  // Stored last because fromKXMI() replaces `out` as a whole. They win over packed members of the
  // same name, and make `out` an object even if the packed part was empty.
  out["time"] = time;
  out["trackid"] = trackId;
}

Value fromKXMI2(const char *data, uint64_t length, uint32_t &pos) {
  Value value;
  fromKXMI2(data, length, pos, value);
  return value;
}

void fromKXMI2(std::string_view bytes, Value &out) {
  uint32_t pos = 0;
  fromKXMI2(bytes.data(), bytes.size(), pos, out);
}

Value fromKXMI2(std::string_view bytes) {
  uint32_t pos = 0;
  return fromKXMI2(bytes.data(), bytes.size(), pos);
}

} // namespace JSON
