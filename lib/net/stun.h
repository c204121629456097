// STUN messages (RFC 5389) as ICE connectivity checks use them. Sending them is up to the caller.
#pragma once

#include "base/resizeable_pointer.h"

#include <cstdint>
#include <string>

namespace Socket {
class Address;
}

namespace checksum {
/// Continues a reflected CRC-32, inverting at neither end: the standard one is `~crc32LE(0xFFFFFFFF, ...)`.
uint32_t crc32LE(uint32_t crc, const char *bytes, size_t len);
} // namespace checksum

namespace STUN {

enum MessageType : uint16_t {
  BindRequest = 0x0001,
  BindIndication = 0x0011,
  BindSuccess = 0x0101,
  BindError = 0x0111,
};

enum AttributeType : uint16_t {
  Username = 0x0006,
  MessageIntegrity = 0x0008,
  XorMappedAddress = 0x0020,
  Priority = 0x0024,
  UseCandidate = 0x0025,
  Fingerprint = 0x8028,
  IceControlling = 0x802A,
  GoogleNetworkInfo = 0xC057,
};

class Packet {
public:
  /// A message without attributes, whose transaction identifier is zero.
  explicit Packet(uint16_t type);
  /// A view of the caller's bytes, which takes no further attributes. The setters write into those bytes.
  Packet(const char *bytes, size_t len) : data(bytes, len) {}

  /// There is a whole header, with the magic cookie.
  explicit operator bool() const;

  uint16_t getType() const;
  void setType(uint16_t type);
  void genTID();
  void copyTID(const Packet &other);

  /// Lookups end at the first attribute that is cut short.
  bool hasAttribute(uint16_t type) const;
  std::string getAttributeByType(uint16_t type) const;

  /// Each appends one attribute, or logs why not. An IPv6 address needs the transaction identifier to be set;
  /// integrity and fingerprint cover what precedes them, and go last in that order.
  void addXorMappedAddress(const Socket::Address &address);
  void addUsername(const std::string &username);
  void addUseCandidate();
  void addIntegrity(const std::string &key);
  void addFingerprint();

  /// One line for logs; empty when an attribute is cut short. Its integrity check is keyed with what follows the
  /// ":" of the username, so it authenticates nobody.
  std::string toString() const;

  /// The message as it goes on the wire.
  Util::ResizeablePointer data;

private:
  void append(AttributeType type, std::string_view value, const char *what);
};

} // namespace STUN
