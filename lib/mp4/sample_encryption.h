// The boxes that give each encrypted sample its initialisation vector and its clear and encrypted ranges, and those
// that locate such auxiliary information.
#pragma once

#include "mp4/uuid.h"

namespace MP4 {

struct UUID_SampleEncryption_Sample_Entry {
  uint32_t BytesOfClearData = 0;
  uint32_t BytesOfEncryptedData = 0;
};

struct UUID_SampleEncryption_Sample {
  /// Always stored in 8 bytes; a shorter one is padded with zeros.
  std::string InitializationVector;
  /// Filled in when reading; writing goes by `Entries`.
  uint32_t NumberOfEntries = 0;
  std::vector<UUID_SampleEncryption_Sample_Entry> Entries;
};

/// Samples are appended in order, and replaced only by ones with as many entries. One that the box does not count, or
/// does not hold, reads as empty.
class SENC : public BoxOf<"senc", fullBox> {
public:
  using BoxOf::BoxOf;
  /// The flag for samples that have entries, which a fresh box has.
  static constexpr uint32_t kHasEntries = 2;
  SENC() { setFlags(kHasEntries); }

  uint32_t getSampleCount() const { return getInt32(4); }
  UUID_SampleEncryption_Sample getSample(size_t number) const;
  void setSample(const UUID_SampleEncryption_Sample &sample, size_t number);

  std::string toPrettyString(uint32_t indent = 0) const;
};

/// The PIFF form of "senc", which can also override the track's algorithm and key.
class UUID_SampleEncryption : public UUIDOf<"a2394f52-5a9b-4f14-a244-6c427c648df4"> {
public:
  using UUIDOf::UUIDOf;
  UUID_SampleEncryption() = default;
  explicit UUID_SampleEncryption(const SENC &senc);

  /// Without flag 1 the numbers read as all ones, the key id as empty, and writes are ignored.
  uint32_t getAlgorithmID() const { return overrides() ? getInt24(20) : UINT32_MAX; }
  void setAlgorithmID(uint32_t id) { set(u24(20).when(overrides()), id); }
  uint32_t getIVSize() const { return overrides() ? getInt8(23) : UINT32_MAX; }
  void setIVSize(uint32_t size) { set(u8(23).when(overrides()), size); }
  std::string getKID() const { return get<std::string>(raw(24, 16).when(overrides())); }
  void setKID(const std::string &id) { set(raw(24, 16).when(overrides() && !id.empty()), id); }

  uint32_t getSampleCount() const { return getInt32(countOffset()); }
  UUID_SampleEncryption_Sample getSample(size_t number) const;
  void setSample(const UUID_SampleEncryption_Sample &sample, size_t number);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  bool overrides() const { return getFlags() & 1; }
  size_t countOffset() const { return overrides() ? 40 : 20; }
};

/// With flag 1, a type and its parameter precede the other fields.
class AuxiliaryInfoBox : public fullBox {
public:
  using fullBox::fullBox;

protected:
  size_t fieldsOffset() const { return hasFlag(1) ? 12 : 4; }
};

class SAIZ : public BoxOf<"saiz", AuxiliaryInfoBox> {
public:
  using BoxOf::BoxOf;
  /// With `count` samples of 16 bytes each.
  explicit SAIZ(size_t count = 0);

  /// If not 0, the size for every sample.
  uint8_t getDefaultSampleSize() const { return getInt8(fieldsOffset()); }
  uint32_t getEntryCount() const { return get<uint32_t>(count()); }
  /// All ones at or past the count.
  size_t getEntrySize(size_t index) const;

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  Field count() const { return u32(fieldsOffset() + 1); }
};

class SAIO : public BoxOf<"saio", AuxiliaryInfoBox> {
public:
  using BoxOf::BoxOf;
  /// With one 32-bit offset.
  explicit SAIO(size_t offset = 0);

  uint32_t getEntryCount() const { return get<uint32_t>(count()); }
  /// The offset, despite the name; all ones at or past the count.
  size_t getEntrySize(size_t index) const { return index < getEntryCount() ? get<size_t>(entry(index)) : SIZE_MAX; }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  Field count() const { return u32(fieldsOffset()); }
  Field entry(size_t index) const { return byVersion(u32(count().end() + 4 * index), u64(count().end() + 8 * index)); }
};

} // namespace MP4
