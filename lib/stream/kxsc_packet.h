// One packet of the stream container, in bytes of its own or in borrowed ones.
#pragma once

#include "stream/kxsc_media.h"
#include "stream/kxsc_scan.h"

#include <string>

namespace Socket {
class Connection;
}

namespace KXSC {

/// The index that names no track: all ones in 32 bits, also where it is held in a `size_t`.
inline constexpr size_t kNoTrack = 0xFFFFFFFF;

/// A packet's kind, by its magic.
enum PacketVersion : uint32_t { VersionNone, VersionHeader, VersionData, VersionMedia, VersionCommand };

/// A copy of an owning packet owns its bytes; a copy of a borrowing packet borrows the same ones. Borrowed bytes are
/// never written: the editing operations leave such a packet as it is.
class Packet {
public:
  Packet() = default;
  Packet(const char *bytes, uint32_t length, bool noCopy = false) { reInit(bytes, length, noCopy); }
  /// An owning copy, moved to that track unless it is `kNoTrack`.
  Packet(const Packet &other, size_t trackId);
  Packet(const Packet &other) { *this = other; }
  Packet(Packet &&other) noexcept { *this = std::move(other); }
  /// An invalid packet is copied as an empty one.
  Packet &operator=(const Packet &other);
  Packet &operator=(Packet &&other) noexcept;
  virtual ~Packet() = default;

  void null();
  /// A `length` of 0 trusts the packet's own count, and is for bytes that this process wrote. Zero bytes in the place
  /// of the magic mean that no packet stands there yet: the result is empty, with no log line.
  void reInit(const char *bytes, uint32_t length, bool noCopy = false);
  /// Reads the next packet, waiting about 15 s in all; empty on failure.
  void reInit(Socket::Connection &connection);

  /// The kind is known and the packet is complete.
  explicit operator bool() const;
  PacketVersion getVersion() const { return version_; }
  /// The whole packet, magic first; null when empty.
  const char *getData() const { return bytes().data(); }
  uint32_t getDataLen() const { return static_cast<uint32_t>(bytes().size()); }
  uint32_t getPayloadLen() const { return getDataLen() - payloadStart(); }

  /// The payload object. The getters below read its members, giving 0 or nothing for an absent one.
  Scan getScan() const;
  void getString(std::string_view name, const char *&data, size_t &length) const;
  void getString(std::string_view name, std::string &text) const { text = getScan().getMember(name).asString(); }
  uint64_t getInt(std::string_view name) const { return getScan().getMember(name).asInt(); }
  void getInt(std::string_view name, uint64_t &value) const { value = getInt(name); }
  bool getFlag(std::string_view name) const { return getInt(name) != 0; }
  void getFlag(std::string_view name, bool &value) const { value = getFlag(name); }
  bool hasMember(std::string_view name) const { return getScan().hasMember(name); }
  virtual uint64_t getTime() const;
  size_t getTrackId() const;
  /// Where a media packet keeps the length of "data"; all ones when its members cannot be walked.
  size_t getDataStringLenOffset() const;
  size_t getDataStringLen() const;
  JSON::Value toJSON() const;
  std::string toSummary() const;

  /// Builds a media packet. `data` must be null exactly when `dataSize` is 0.
  void genericFill(uint64_t time, int64_t offset, uint32_t trackId, const char *data, size_t dataSize, uint64_t bytePos,
                   bool keyframe);
  /// Only a packet that was built as a keyframe has room for the flag.
  void setKeyFrame(bool keyframe);
  void appendData(const char *bytes, uint32_t count);
  /// Appends a NAL unit behind a 4-byte length.
  void appendNal(const char *unit, uint32_t count);
  /// Lengthens the unit that was appended last.
  void upgradeNal(const char *bytes, uint32_t count);
  void setTime(uint64_t time);
  void nullMember(std::string_view name);
  /// Reserves room in an owning packet; false when there is none to be had.
  bool resize(size_t size);

private:
  std::string_view bytes() const { return owned_ ? std::string_view(buffer_) : borrowed_; }
  uint32_t payloadStart() const { return version_ == VersionMedia ? kMediaHeadSize : kFramingSize; }
  /// A big-endian field; 0 when it lies outside the packet.
  uint64_t field(size_t position, size_t width) const;
  std::optional<size_t> findMediaMember(std::string_view initials) const;
  bool growData(std::string_view prefix, std::string_view bytes);

  bool owned_ = false;
  PacketVersion version_ = VersionNone;
  std::string buffer_;
  std::string_view borrowed_;
  uint64_t lastNalSize_ = 0;
};

/// The low bytes of a value in big-endian order, valid until the calling thread next asks for the same width.
const char *c16(uint64_t value);
const char *c24(uint64_t value);
const char *c32(uint64_t value);
const char *c64(uint64_t value);

} // namespace KXSC
