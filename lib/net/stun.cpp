#include "net/stun.h"

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/digest.h"
#include "base/log.h"
#include "base/util.h"
#include "net/socket_address.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

uint32_t checksum::crc32LE(uint32_t crc, const char *bytes, size_t len) {
  static constexpr auto kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < table.size(); ++i) {
      table[i] = i;
      for (int bit = 0; bit < 8; ++bit) table[i] = table[i] >> 1 ^ (table[i] & 1 ? 0xEDB88320 : 0);
    }
    return table;
  }();
  for (const uint8_t byte : Util::asBytes(bytes, len)) crc = kTable[(crc ^ byte) & 0xFF] ^ crc >> 8;
  return crc;
}

namespace STUN {
namespace {

using std::string_view;
using std::to_string;
using Util::ByteReader;

constexpr uint32_t kCookie = 0x2112A442;
constexpr uint32_t kFingerprintMask = 0x5354554E;
constexpr size_t kLengthAt = 2, kCookieAt = 4, kIdAt = 8, kHeaderSize = 20;
constexpr size_t kAttributeHeadSize = 4;
constexpr size_t kFingerprintSize = 4;

constexpr size_t paddingFor(size_t size) { return -size % 4; }

struct Attribute {
  uint16_t type;
  string_view value;
  /// The message up to this attribute.
  string_view before;
};

struct Attributes : std::vector<Attribute> {
  explicit Attributes(string_view message) {
    ByteReader reader(message);
    if (!reader.skip(kHeaderSize)) return;
    while (reader.remaining() >= kAttributeHeadSize) {
      const string_view before = message.substr(0, reader.position());
      const uint16_t type = reader.u16();
      const auto value = reader.lengthPrefixed(2);
      if ((cutShort = !value)) return;
      push_back({type, Util::asText(*value), before});
      reader.skip(std::min(paddingFor(value->size()), reader.remaining()));
    }
  }

  std::optional<string_view> find(uint16_t type) const {
    const auto found = std::ranges::find(*this, type, &Attribute::type);
    return found == end() ? std::nullopt : std::optional(found->value);
  }

  bool cutShort = false;
};

/// `message` with the length that it will have once an attribute of `valueSize` bytes is added.
std::string announcing(string_view message, size_t valueSize) {
  std::string copy(message);
  if (copy.size() >= kHeaderSize)
    Util::storeBigEndian(&copy[kLengthAt], copy.size() - kHeaderSize + kAttributeHeadSize + valueSize, 2);
  return copy;
}

Secure::HmacSha1 integrityAfter(string_view before, string_view key) {
  static constexpr const char *kFailures[] = {"Failed to find mbedtls SHA1 info", "Failed to setup the md context.",
                                              "Failed to start the hmac.", "Failed to update the hmac.",
                                              "Failed to finish the hmac."};
  Secure::HmacSha1 hmac = Secure::rawHmacSha1(announcing(before, Secure::kSha1Size), key);
  if (!hmac) VESK_LOG(Fail, "%s", kFailures[hmac.reached]);
  return hmac;
}

std::string fingerprintOf(string_view bytes) {
  std::string value;
  Util::appendBigEndian(value, ~checksum::crc32LE(0xFFFFFFFF, bytes.data(), bytes.size()) ^ kFingerprintMask, 4);
  return value;
}

/// Turns the value of a mapped address into its XOR form, or back. `header` holds the cookie and the identifier.
std::string xorAddress(std::string value, string_view header) {
  for (size_t i = 0; i < 2; ++i) value[2 + i] ^= header[kCookieAt + i];
  for (size_t i = 0; 4 + i < value.size(); ++i) value[4 + i] ^= header[kCookieAt + i];
  return value;
}

/// The integrity key that the username gave; empty without one.
using Key = string_view;

std::string describeNumber(const Attribute &attribute, Key) {
  return to_string(*ByteReader(attribute.value).bigEndian(attribute.value.size()));
}

std::string describeIntegrity(const Attribute &attribute, Key key) {
  if (key.empty()) return "(unknown validity)";
  const auto hmac = integrityAfter(attribute.before, key);
  return hmac && hmac.digest == attribute.value ? "ok" : "BAD";
}

std::string describeAddress(const Attribute &attribute, Key) {
  const std::string plain = xorAddress(std::string(attribute.value), attribute.before);
  return Socket::Address::fromIp(plain.substr(4), ByteReader(plain.substr(2, 2)).u16()).toString();
}

std::string describeFingerprint(const Attribute &attribute, Key) {
  return attribute.value == fingerprintOf(attribute.before) ? "ok" : "BAD";
}

std::string describeNetwork(const Attribute &attribute, Key) {
  ByteReader reader(attribute.value);
  const uint16_t id = reader.u16(), cost = reader.u16();
  return "ID=" + to_string(id) + " cost=" + to_string(cost);
}

struct Rendering {
  uint16_t type;
  const char *name;
  size_t validSizes[2];
  std::string (*describe)(const Attribute &, Key);
};
constexpr Rendering kRenderings[] = {{MessageIntegrity, "MsgIntegrity", {20, 20}, describeIntegrity},
                                     {XorMappedAddress, "XorMappedAddr", {8, 20}, describeAddress},
                                     {Priority, "Priority", {4, 4}, describeNumber},
                                     {Fingerprint, "Fingerprint", {4, 4}, describeFingerprint},
                                     {IceControlling, "IceControlling", {8, 8}, describeNumber},
                                     {GoogleNetworkInfo, "GoogleNetinfo", {4, 4}, describeNetwork}};

std::string describe(const Attribute &attribute, Key &key) {
  if (attribute.type == Username) {
    if (const size_t colon = attribute.value.find(':'); colon != string_view::npos)
      key = attribute.value.substr(colon + 1);
    return "Username '" + std::string(attribute.value) + "'";
  }
  const auto known = std::ranges::find(kRenderings, attribute.type, &Rendering::type);
  if (known == std::end(kRenderings))
    return "Attr " + to_string(attribute.type) + " (" + to_string(attribute.value.size()) + "b)";
  const bool valid = std::ranges::count(known->validSizes, attribute.value.size());
  return known->name + (" " + (valid ? known->describe(attribute, key) : "(invalid length)"));
}

const char *nameOf(uint16_t type) {
  switch (type) {
  case BindRequest: return "BIND REQ";
  case BindIndication: return "BIND IND";
  case BindSuccess: return "BIND OK";
  case BindError: return "BIND ERR";
  default: return "UNKNOWN";
  }
}

} // namespace

Packet::Packet(uint16_t type) {
  if (!data.appendNull(kHeaderSize)) return;
  setType(type);
  Util::storeBigEndian(data.data() + kCookieAt, kCookie, 4);
}

Packet::operator bool() const {
  return data.size() >= kHeaderSize && ByteReader(data.view().substr(kCookieAt)).u32() == kCookie;
}

uint16_t Packet::getType() const { return ByteReader(data.view()).u16(); }

void Packet::setType(uint16_t type) {
  if (data.size() >= 2) Util::storeBigEndian(data.data(), type, 2);
}

void Packet::genTID() {
  if (data.size() >= kHeaderSize) Util::getRandomBytes(data.data() + kIdAt, kHeaderSize - kIdAt);
}

void Packet::copyTID(const Packet &other) {
  if (data.size() >= kHeaderSize && other.data.size() >= kHeaderSize)
    std::memmove(data.data() + kIdAt, other.data.data() + kIdAt, kHeaderSize - kIdAt);
}

bool Packet::hasAttribute(uint16_t type) const { return Attributes(data.view()).find(type).has_value(); }

std::string Packet::getAttributeByType(uint16_t type) const {
  return std::string(Attributes(data.view()).find(type).value_or(""));
}

void Packet::append(AttributeType type, string_view value, const char *what) {
  std::string attribute;
  Util::appendBigEndian(attribute, type, 2);
  Util::appendBigEndian(attribute, value.size(), 2);
  attribute.append(value).append(paddingFor(value.size()), '\0');
  const size_t length = data.size() - kHeaderSize + attribute.size();
  if (data.size() >= kHeaderSize && length <= UINT16_MAX && data.append(attribute))
    Util::storeBigEndian(data.data() + kLengthAt, length, 2);
  else
    VESK_LOG(Fail, "Cannot write %s into STUN message: out of memory", what);
}

void Packet::addXorMappedAddress(const Socket::Address &address) {
  const std::string ip = address.binForm();
  if (ip.empty()) {
    VESK_LOG(Fail, "Cannot write non-IPv4/IPv6 address into STUN message: %s", address.toString().c_str());
    return;
  }
  const bool v4 = address.family() == AF_INET || address.is4in6();
  std::string value;
  Util::appendBigEndian(value, v4 ? 1 : 2, 2);
  Util::appendBigEndian(value, address.port(), 2);
  value += ip.substr(v4 ? 12 : 0);
  append(XorMappedAddress, data.size() >= kHeaderSize ? xorAddress(value, data.view()) : value, "address");
}

void Packet::addUsername(const std::string &username) { append(Username, username, "username"); }
void Packet::addUseCandidate() { append(UseCandidate, "", "use-candidate"); }

void Packet::addIntegrity(const std::string &key) {
  append(MessageIntegrity, integrityAfter(data.view(), key).digest, "integrity");
}

void Packet::addFingerprint() {
  append(Fingerprint, fingerprintOf(announcing(data.view(), kFingerprintSize)), "fingerprint");
}

std::string Packet::toString() const {
  if (data.size() < kHeaderSize) return "Packet invalid: length " + to_string(data.size()) + " < 20";
  ByteReader header(data.view());
  std::string text = nameOf(header.u16());
  const size_t announced = header.u16() + kHeaderSize;
  if (const uint32_t cookie = header.u32(); cookie != kCookie) return "Packet invalid: bad cookie " + to_string(cookie);
  if (announced != data.size()) text += " [size " + to_string(data.size()) + " != " + to_string(announced) + "]";

  const Attributes attributes(data.view());
  if (attributes.cutShort) return "";
  Key key;
  for (const Attribute &attribute : attributes) text += " <" + describe(attribute, key) + ">";
  return text;
}

} // namespace STUN
