/*
 * Fills, checks, reads and edits one container packet: a 4-byte magic, a 4-byte count of the bytes
 * that follow, then the payload. Bytes enter through reInit or genericFill, which set `owned_` and
 * `version_`; these decide how getters read and whether editors may write. Getters go through
 * field(), which answers 0 outside the packet, or through a Scan of the payload. Edits that
 * lengthen the data meet in growData, which keeps the packet's count and the string's length in
 * step. appendNal must precede upgradeNal, because `lastNalSize_` carries the unit's size between
 * them.
 */
#include "stream/kxsc_packet.h"

#include "base/byte_writer.h"
#include "base/json.h"
#include "base/log.h"

#include <algorithm>
#include <new>
#include <utility>

namespace KXSC {
namespace {

constexpr size_t kMagicSize = 4;
// In a media packet the count takes bytes 4 to 7, the track 8 to 11 and the time 12 to 19. One
// type byte and two bytes of name length follow, so the first name starts at 20 + 1 + 2 = 23.
constexpr size_t kCountAt = 4, kTrackAt = 8, kTimeAt = 12;
/// The first letter of the first member's name in a media packet.
constexpr size_t kFirstInitialAt = 23;
constexpr size_t kNalPrefixSize = 4;
// Lies beyond the end of a packet, so field() answers 0 for it and getDataStringLen needs no test
// of its own.
constexpr size_t kNoOffset = SIZE_MAX;

constexpr std::pair<std::string_view, PacketVersion> kVersions[] = {{Magic_Packet2, VersionMedia},
                                                                    {Magic_Packet, VersionData},
                                                                    {Magic_Header, VersionHeader},
                                                                    {Magic_Command, VersionCommand}};

PacketVersion versionOf(std::string_view bytes) {
  if (bytes.size() < kMagicSize) {
    VESK_LOG(Fail, "ReInit received a packet with size < 4");
    return VersionNone;
  }
  for (const auto &[magic, version] : kVersions) {
    if (bytes.starts_with(magic)) return version;
  }
  VESK_LOG(Fail, "ReInit received a packet with invalid header");
  return VersionNone;
}

/// Whether a packet may start at `bytes`. Never looks past `length`, unless that is 0.
bool startsLikePacket(const char *bytes, uint32_t length) {
  const std::string_view magic(bytes, length ? std::min<size_t>(length, kMagicSize) : kMagicSize);
  if (std::ranges::find(magic, '\0') != magic.end()) return false;
  // A `length` of 1 leaves only "K" to compare, which passes here and fails the size test in
  // versionOf.
  if (std::string_view("KX").starts_with(magic.substr(0, 2))) return true;
  VESK_LOG(High, "ReInit received a pointer that didn't start with 'KX' but with %s (%u) - data corruption?",
           JSON::Value(std::string(bytes, std::min(length, 20u))).toString().c_str(), length);
  return false;
}

/// The size of the integer member of a media packet whose name starts with that letter; 0 for any other letter.
size_t intMemberSize(char initial) {
  // Distance from one name's initial to the next: the name, a type byte, an 8-byte value and the
  // next name's 2-byte length. For "keyframe" that is 8 + 1 + 8 + 2 = 19.
  switch (initial) {
  case 'o': return 17;
  case 'b': return 15;
  case 'k':
  case 'K': return 19;
  default: return 0;
  }
}

// std::less also orders pointers into unrelated blocks, where a plain `<` gives no specified
// result.
bool liesIn(std::string_view range, const char *byte) {
  return !std::less()(byte, range.data()) && std::less()(byte, range.data() + range.size());
}

template <size_t Width>
const char *bigEndianForm(uint64_t value) {
  // Every width is its own instantiation with its own buffer, so a c16 result survives a call of
  // c32, while a second c32 overwrites the first. The result has no terminating zero.
  thread_local char bytes[Width];
  Util::storeBigEndian(bytes, value, Width);
  return bytes;
}

} // namespace

Packet::Packet(const Packet &other, size_t trackId) {
  if (other.bytes().empty()) return;
  // Leaves `noCopy` off even when `other` borrows, since the track number is written into the
  // bytes next.
  reInit(other.getData(), other.getDataLen());
  if (trackId != kNoTrack && buffer_.size() >= kTrackAt + 4) Util::storeBigEndian(&buffer_[kTrackAt], trackId, 4);
}

Packet &Packet::operator=(const Packet &other) {
  if (this == &other) return *this;
  if (other) {
    reInit(other.getData(), other.getDataLen(), !other.owned_);
  } else {
    null();
  }
  return *this;
}

Packet &Packet::operator=(Packet &&other) noexcept {
  // std::exchange takes each old value out before it is stored, so moving a packet onto itself
  // changes nothing and any other source ends up empty.
  owned_ = std::exchange(other.owned_, false);
  version_ = std::exchange(other.version_, VersionNone);
  buffer_ = std::exchange(other.buffer_, {});
  borrowed_ = std::exchange(other.borrowed_, {});
  lastNalSize_ = other.lastNalSize_;
  return *this;
}

void Packet::null() {
  owned_ = false;
  version_ = VersionNone;
  // Swapping with a fresh string releases the memory, which clear() would keep as capacity.
  std::string().swap(buffer_);
  borrowed_ = {};
}

void Packet::reInit(const char *bytes, uint32_t length, bool noCopy) {
  if (!bytes) VESK_LOG(Warn, "ReInit received a null pointer with len %d, nulling", static_cast<int>(length));
  if (!bytes || !startsLikePacket(bytes, length)) return null();
  // Added in 64 bits, since a count of 0xFFFFFFFC plus 8 would wrap to 4 in 32 bits.
  const uint64_t size = length ? length : uint64_t{Util::ByteReader(bytes + kCountAt, 4).u32()} + kFramingSize;
  if (size > UINT32_MAX) {
    VESK_LOG(Fail, "ReInit received a packet with invalid header");
    return null();
  }
  // Bytes inside this packet's own buffer cannot be borrowed: they would be freed with it.
  const bool ownBytes = owned_ && liesIn(buffer_, bytes);
  if (noCopy && !ownBytes) {
    null();
    borrowed_ = {bytes, size};
  } else {
    // Set first because resize refuses a packet that does not own its bytes. Bytes from the
    // packet's own buffer skip the reservation, which could free them before assign has moved
    // them.
    owned_ = true;
    if (!ownBytes && !resize(size)) return null();
    buffer_.assign(bytes, size);
  }
  version_ = versionOf(this->bytes());
}

Packet::operator bool() const {
  if (bytes().empty()) {
    VESK_LOG(DontEven, "No data");
    return false;
  }
  // The first fault found is the one logged. Bytes behind the counted end are accepted: a count of
  // 100 needs at least 108 bytes, and only fewer are a mismatch.
  const char *fault = getDataLen() < kFramingSize                        ? "Datalen < 8"
                      : version_ == VersionNone                          ? "No valid version"
                      : field(kCountAt, 4) + kFramingSize > getDataLen() ? "Length mismatch"
                                                                         : nullptr;
  if (fault) VESK_LOG(VeryHigh, "%s", fault);
  return !fault;
}

uint64_t Packet::field(size_t position, size_t width) const {
  Util::ByteReader in(bytes());
  return in.skip(position) ? in.bigEndian(width).value_or(0) : 0;
}

Scan Packet::getScan() const {
  // Asking for more than `payloadStart()` bytes guarantees a type byte to read and keeps the
  // unsigned subtraction in getPayloadLen from wrapping.
  return *this && getDataLen() > payloadStart() ? Scan(getData() + payloadStart(), getPayloadLen()) : Scan();
}

void Packet::getString(std::string_view name, const char *&data, size_t &length) const {
  getScan().getMember(name).getString(data, length);
}

uint64_t Packet::getTime() const { return version_ == VersionMedia ? field(kTimeAt, 8) : getInt("time"); }

size_t Packet::getTrackId() const { return version_ == VersionMedia ? field(kTrackAt, 4) : getInt("trackid"); }

// Hops from initial to initial without comparing whole names. The loop ends even in a cut-off
// packet, because field() gives 0 past the end and 0 has no member size.
std::optional<size_t> Packet::findMediaMember(std::string_view initials) const {
  for (size_t position = kFirstInitialAt;;) {
    const auto initial = static_cast<char>(field(position, 1));
    if (initials.find(initial) != std::string_view::npos) return position;
    const size_t size = intMemberSize(initial);
    if (!size) {
      VESK_LOG(Fail, "Unknown field: %c", initial ? initial : '?');
      return std::nullopt;
    }
    position += size;
  }
}

size_t Packet::getDataStringLenOffset() const {
  const auto name = findMediaMember("d");
  // Behind the name come its type byte and then the length. If "data" is the first member, its
  // length is at 23 + 4 + 1 = 28 and its bytes start at 32.
  const size_t offset = name.value_or(0) + std::string_view("data").size() + 1;
  return name && offset + 4 <= getDataLen() ? offset : kNoOffset;
}

size_t Packet::getDataStringLen() const { return field(getDataStringLenOffset(), 4); }

JSON::Value Packet::toJSON() const {
  uint32_t position = kFramingSize;
  if (version_ == VersionData) return JSON::fromKXMI(getData(), getDataLen(), position);
  if (version_ == VersionMedia) return JSON::fromKXMI2(getData(), getDataLen(), position);
  return {};
}

std::string Packet::toSummary() const {
  return std::to_string(getTrackId()) + "@" + std::to_string(getTime()) + ": " +
         std::to_string(getScan().getMember("data").getString().size()) + " bytes" +
         (hasMember("keyframe") ? " (keyframe)" : "");
}

void Packet::genericFill(uint64_t time, int64_t offset, uint32_t trackId, const char *data, size_t dataSize,
                         uint64_t bytePos, bool keyframe) {
  // `data` may lie in the old buffer, which therefore lives until the new one is filled.
  const std::string previous = std::move(buffer_);
  null();
  if ((data == nullptr) != (dataSize == 0)) {
    VESK_LOG(Fail, "Attempted to fill a packet with %zu bytes for timestamp %" PRIu64 ", track %u!", dataSize, time,
             trackId);
    return;
  }
  const MediaInfo info{time, offset, trackId, bytePos, keyframe};
  // Capping `dataSize` keeps the sum from wrapping in 64 bits; resize then refuses a total above
  // UINT32_MAX.
  const uint64_t size = mediaPacketSize(info, std::min<uint64_t>(dataSize, UINT32_MAX));
  owned_ = true;
  if (!resize(size)) return null();
  buffer_.resize(size);
  std::copy_n(data, dataSize, writeMediaPacket(buffer_, info, dataSize)->data());
  version_ = VersionMedia;
}

void Packet::setKeyFrame(bool keyframe) {
  // Stops at whichever member comes first, so a 'd' means that no flag precedes the data.
  const auto name = owned_ ? findMediaMember("dkK") : std::nullopt;
  if (!name) return;
  // From the initial, eight letters and a type byte lead to the value at +9, whose lowest byte is
  // at +16.
  const size_t lastValueByte = *name + 16;
  if (buffer_[*name] == 'd' || lastValueByte >= buffer_.size()) {
    VESK_LOG(Error, "Could not set keyframe - field not found!");
    return;
  }
  // Clearing the flag also renames the member to "Keyframe", so a test for its mere presence, as
  // in toSummary, no longer finds it.
  buffer_[*name] = keyframe ? 'k' : 'K';
  buffer_[lastValueByte] = keyframe;
}

bool Packet::growData(std::string_view prefix, std::string_view bytes) {
  // Growing moves the buffer.
  if (liesIn(buffer_, bytes.data())) return growData(prefix, std::string(bytes));
  const size_t lengthAt = owned_ ? getDataStringLenOffset() : kNoOffset;
  if (lengthAt == kNoOffset) return false;
  const uint64_t dataSize = field(lengthAt, 4), added = prefix.size() + bytes.size();
  const uint64_t dataEnd = lengthAt + 4 + dataSize;
  // Every check and the reservation come before the first write, so a false result leaves the
  // packet's bytes as they were.
  if (dataEnd > buffer_.size() || !resize(buffer_.size() + added)) return false;
  // Members behind "data" move back by `added`. Ten bytes of data that gain a 4-byte prefix and a
  // 6-byte unit make the string's length 20 and raise the packet's count by 10.
  buffer_.insert(dataEnd, prefix).insert(dataEnd + prefix.size(), bytes);
  Util::storeBigEndian(&buffer_[kCountAt], field(kCountAt, 4) + added, 4);
  Util::storeBigEndian(&buffer_[lengthAt], dataSize + added, 4);
  return true;
}

void Packet::appendData(const char *bytes, uint32_t count) { growData({}, {bytes, count}); }

void Packet::appendNal(const char *unit, uint32_t count) {
  // The size is remembered only once the unit is really in the buffer.
  if (count && growData({c32(count), kNalPrefixSize}, {unit, count})) lastNalSize_ = count;
}

void Packet::upgradeNal(const char *bytes, uint32_t count) {
  if (!count || !owned_) return;
  const size_t lengthAt = getDataStringLenOffset();
  const uint64_t dataSize = field(lengthAt, 4), unitSize = kNalPrefixSize + lastNalSize_;
  // With 20 bytes of data and a last unit of 6, the prefix starts 10 bytes before the data's end.
  // Without a "data" member this wraps, but `dataSize` is then 0 and the next test returns before
  // using it.
  const size_t prefixAt = lengthAt + 4 + dataSize - unitSize;
  if (dataSize < unitSize || field(prefixAt, kNalPrefixSize) != lastNalSize_) {
    VESK_LOG(Fail, "PrevNalSize state not correct");
    return;
  }
  if (!growData({}, {bytes, count})) return;
  lastNalSize_ += count;
  // The prefix has not moved, as the new bytes went in behind it.
  Util::storeBigEndian(&buffer_[prefixAt], lastNalSize_, kNalPrefixSize);
}

void Packet::setTime(uint64_t time) {
  if (!owned_) {
    VESK_LOG(Info, "Can't set the time for this packet, as it is not master.");
  } else if (buffer_.size() >= kMediaHeadSize) {
    Util::storeBigEndian(&buffer_[kTimeAt], time, 8);
  }
}

void Packet::nullMember(std::string_view name) {
  // The Scan views `buffer_` itself, so the name is wiped in this packet and not in a copy.
  if (owned_) return getScan().nullMember(name);
  VESK_LOG(Info, "Can't null '%s' for this packet, as it is not master.", std::string(name).c_str());
}

bool Packet::resize(size_t size) {
  if (!owned_) return false;
  try {
    // Thrown to share the path of a failed reservation; getDataLen can report only 32 bits.
    if (size > UINT32_MAX) throw std::bad_alloc();
    buffer_.reserve(size);
    return true;
  } catch (const std::bad_alloc &) {
    VESK_LOG(Fail, "Out of memory on parsing a packet");
    return false;
  }
}

const char *c16(uint64_t value) { return bigEndianForm<2>(value); }
const char *c24(uint64_t value) { return bigEndianForm<3>(value); }
const char *c32(uint64_t value) { return bigEndianForm<4>(value); }
const char *c64(uint64_t value) { return bigEndianForm<8>(value); }

} // namespace KXSC
