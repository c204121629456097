// The H.264 decoder configuration record of ISO/IEC 14496-15. Its payload is the init data of an
// "H264" track.
//
// The list setters write in place and never insert, so a record is built in field order: SPS
// count, every SPS, PPS count, every PPS.
#pragma once

#include "mp4/box_kinds.h"

namespace MP4 {

class AVCC : public BoxOf<"avcC"> {
public:
  using BoxOf::BoxOf;
  /// Declares 4-byte NAL lengths.
  AVCC();

  MP4_FIELD(uint32_t, Version, u8(0))
  MP4_FIELD(uint32_t, Profile, u8(1))
  MP4_FIELD(uint32_t, CompatibleProfiles, u8(2))
  MP4_FIELD(uint32_t, Level, u8(3))
  MP4_FIELD(uint32_t, SPSCount, u8(5).belowReserved(5))
  MP4_FIELD(uint32_t, PPSCount, u8(PPSCountOffset()).when(PPSCountOffset() != 0))

  /// 0 if the SPS list runs past the end of the box.
  size_t PPSCountOffset() const;

  void setSPS(std::string_view sps, size_t index = 0);
  void setPPS(std::string_view pps, size_t index = 0);
  void setSPS(const char *sps, size_t size, size_t index) { setSPS({sps, size}, index); }
  void setPPS(const char *pps, size_t size, size_t index) { setPPS({pps, size}, index); }

  /// Null for a unit that the record does not list. One that is cut short has length 0.
  const char *getSPS(size_t index = 0) const { return unit(spsList(), index).data(); }
  const char *getPPS(size_t index = 0) const { return unit(ppsList(), index).data(); }
  uint32_t getSPSLen(size_t index = 0) const;
  uint32_t getPPSLen(size_t index = 0) const;

  using Box::setPayload;

  /// Every SPS, then every PPS, each behind a 4-byte start code.
  std::string asAnnexB() const;

  /// Replaces the only PPS by `count` copies with the ids 0 to `count` - 1. A PPS that cannot be
  /// written back is left alone.
  void multiplyPPS(size_t count);

  /// Rebuilds the record without the start codes that some sources leave in its units, and without
  /// units that are missing. False if there was nothing to mend.
  bool sanitize();

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  struct List {
    size_t first = 0;
    size_t count = 0;
  };
  List spsList() const { return {6, getSPSCount()}; }
  List ppsList() const { return {PPSCountOffset() + 1, getPPSCount()}; }

  size_t unitOffset(List list, size_t index) const;
  std::string_view unit(List list, size_t index) const;
  void setUnit(List list, std::string_view bytes, size_t index);
  std::vector<std::string> bareUnits(List list) const;
  bool needsMending(List list) const;
};

} // namespace MP4
