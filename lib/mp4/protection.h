// The boxes that say how a track is protected: the scheme boxes of ISO/IEC 14496-12, the key and system headers of
// ISO/IEC 23001-7, and their PIFF forms. Nothing here encrypts or decrypts.
//
// Layouts depend on the version and flags, so a writer sets those first.
#pragma once

#include "mp4/uuid.h"

namespace MP4 {

/// Holds up to five boxes, normally "frma", "schm" and "schi".
class SINF : public BoxOf<"sinf"> {
public:
  using BoxOf::BoxOf;

  /// Placeholders fill any gap before the entry.
  void setEntry(const Box &box, uint32_t number);
  /// As `getBox`.
  Box &getEntry(uint32_t number);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr uint32_t kMaxEntries = 5;
};

/// The sample entry type of the media before it was protected.
class FRMA : public BoxOf<"frma"> {
public:
  using BoxOf::BoxOf;
  explicit FRMA(const std::string &format = {}) { setOriginalFormat(format); }

  MP4_BOUNDED_FIELD(std::string, OriginalFormat, raw(0, 4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The type and version are given as the integers that have the fields' bytes in little-endian order.
class SCHM : public BoxOf<"schm", fullBox> {
public:
  using BoxOf::BoxOf;
  SCHM(uint32_t schemeType, uint32_t schemeVersion);

  uint32_t getSchemeType() const { return __builtin_bswap32(getInt32(4)); }
  void setSchemeType(uint32_t type) { setInt32(__builtin_bswap32(type), 4); }
  uint32_t getSchemeVersion() const { return __builtin_bswap32(getInt32(8)); }
  void setSchemeVersion(uint32_t version) { setInt32(__builtin_bswap32(version), 8); }
  std::string getSchemeURI() const { return std::string(hasFlag(kHasUri) ? textAt(12) : ""); }
  void setSchemeURI(std::string_view uri);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr uint32_t kHasUri = 1;
};

class SCHI : public BoxOf<"schi"> {
public:
  using BoxOf::BoxOf;

  void setContent(const Box &box) { setBox(box, 0); }
  Box &getContent() { return getBox(0); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

class TENC : public BoxOf<"tenc", fullBox> {
public:
  using BoxOf::BoxOf;
  /// Encrypted, with 8-byte vectors.
  TENC();

  MP4_FIELD(size_t, DefaultIsEncrypted, u24(4))
  MP4_FIELD(uint8_t, DefaultIVSize, u8(7))
  MP4_FIELD(std::string, DefaultKID, raw(8, 16))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class PSSH : public BoxOf<"pssh", fullBox> {
public:
  using BoxOf::BoxOf;

  /// "0x" and 32 digits; the setter also takes the digits alone.
  std::string getSystemIDHex() const;
  void setSystemIDHex(std::string_view digits);
  uint32_t getKIDCount() const { return get<uint32_t>(keyCount()); }
  uint32_t getDataSize() const { return get<uint32_t>(dataSize()); }
  /// Null if the box does not hold as much data as it claims.
  char *getData();
  /// Only for version 0. The box never shrinks.
  void setData(const std::string &data);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr Field kSystemId = raw(4, 16);
  Field keyCount() const { return u32(kSystemId.end()).when(getVersion() != 0); }
  Field dataSize() const { return u32(keyCount().end() + size_t{16} * getKIDCount()); }
  std::string_view data() const { return payloadBytes(dataSize().end(), getDataSize()); }
};

class UUID_TrackEncryption : public UUIDOf<"8974dbce-7be7-4c51-84f9-7148f9882554"> {
public:
  using UUIDOf::UUIDOf;

  MP4_FIELD(uint32_t, DefaultAlgorithmID, u24(20))
  MP4_FIELD(uint8_t, DefaultIVSize, u8(23))
  MP4_FIELD(std::string, DefaultKID, raw(24, 16))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class UUID_ProtectionSystemSpecificHeader : public UUIDOf<"d08a4f18-10f3-4a82-b6c8-32d8aba183d3"> {
public:
  using UUIDOf::UUIDOf;

  MP4_FIELD(std::string, SystemID, raw(20, 16))
  uint32_t getDataSize() const { return get<uint32_t>(kDataSize); }
  /// As much of it as the box holds.
  std::string getData() const { return std::string(payloadBytes(kDataSize.end(), getDataSize())); }
  /// The box never shrinks.
  void setData(std::string_view data);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr Field kDataSize = u32(36);
};

} // namespace MP4
