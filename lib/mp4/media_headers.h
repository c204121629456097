// The header that each kind of media has in its "minf" box.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

class VMHD : public BoxOf<"vmhd", fullBox> {
public:
  using BoxOf::BoxOf;
  // Both arguments have defaults, so this is the default constructor too.
  explicit VMHD(uint32_t version = 0, uint32_t flags = 0);

  MP4_FIELD(uint16_t, GraphicsMode, u16(4))
  static constexpr size_t getOpColorCount() { return 3; }
  uint16_t getOpColor(size_t index) const { return get<uint16_t>(opColor(index)); }
  void setOpColor(uint16_t value, size_t index) { set(opColor(index), value); }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  // Indexes 0, 1 and 2 give offsets 6, 8 and 10. The `when` condition switches the field off for a
  // higher index, which keeps both accessors within the 12 bytes of the layout.
  static Field opColor(size_t index) { return u16(6 + 2 * index).when(index < getOpColorCount()); }
};

class SMHD : public BoxOf<"smhd", fullBox> {
public:
  using BoxOf::BoxOf;
  // `Balance` ends at byte 6; the two bytes after it belong to the layout too, though no accessor
  // covers them.
  SMHD() { growTo(8); }

  // Stored in 16 bits and read as signed, so the bytes FF 00 give -256.
  MP4_FIELD(int16_t, Balance, u16(4))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class STHD : public BoxOf<"sthd", fullBox> {
public:
  using BoxOf::BoxOf;
  STHD() { setFlags(0); }
};

class HMHD : public BoxOf<"hmhd", fullBox> {
public:
  using BoxOf::BoxOf;
  HMHD() { setFlags(0); }

  MP4_FIELD(uint16_t, MaxPDUSize, u16(4))
  MP4_FIELD(uint16_t, AvgPDUSize, u16(6))
  MP4_FIELD(uint32_t, MaxBitRate, u32(8))
  MP4_FIELD(uint32_t, AvgBitRate, u32(12))

  std::string toPrettyString(uint32_t indent = 0) const;
};

class NMHD : public BoxOf<"nmhd", fullBox> {
public:
  using BoxOf::BoxOf;
  NMHD() { setFlags(0); }

  std::string toPrettyString(uint32_t indent = 0) const;
};

} // namespace MP4
