// The bootstrap box of Adobe's HTTP Dynamic Streaming, and the two kinds of run table that it holds.
//
// Fields behind a text or a list are found by walking there. A text that a getter gives points into the box and lasts
// until the box next changes; it is empty if the box lacks it.
#pragma once

#include "mp4/box_kinds.h"

#include <optional>

namespace MP4 {

class Printout;

/// Lists of texts or boxes behind a one-byte count, each named by the offset of that count. Storing an entry past the
/// count fills the gap with empty texts or placeholders.
class HdsBox : public Box {
public:
  using Box::Box;

  MP4_FIELD(uint8_t, Version, u8(0))

protected:
  const char *text(size_t offset);
  size_t afterText(size_t offset) const { return offset + getStringLen(offset) + 1; }
  /// The offset of text `number`, or of what follows the list.
  size_t skipTexts(size_t list, size_t number = SIZE_MAX) const;
  const char *listedText(size_t list, uint32_t number);
  void setListedText(size_t list, const std::string &text, uint32_t number);
  void printTexts(Printout &out, std::string_view name, size_t list) const;

  size_t skipTables(size_t list, size_t number = SIZE_MAX) const;
  /// As `getBox`; an empty box at or past the count.
  Box &listedTable(size_t list, uint32_t number);
  void setListedTable(size_t list, const Box &table, uint32_t number);
  void printTables(Printout &out, std::string_view name, size_t list) const;
};

/// What both run tables open with; their quality names are the list at `qualities`.
template <size_t qualities>
class RunTable : public HdsBox {
public:
  using HdsBox::HdsBox;

  MP4_FIELD(uint32_t, Update, u24(1))
  uint32_t getQualityEntryCount() { return getInt8(qualities); }
  const char *getQualityEntry(uint32_t number) { return listedText(qualities, number); }
  void setQualityEntry(const std::string &name, uint32_t number) { setListedText(qualities, name, number); }

protected:
  static constexpr size_t kQualities = qualities;
  Field runCount() const { return u32(skipTexts(qualities)); }
};

struct asrt_runtable {
  uint32_t firstSegment = 0;
  uint32_t fragmentsPerSegment = 0;
};

/// Which segments exist, and how many fragments each has.
class ASRT : public BoxOf<"asrt", RunTable<4>> {
public:
  using BoxOf::BoxOf;
  ASRT() { setUpdate(0); }

  MP4_FIELD(uint32_t, SegmentRunEntryCount, runCount())
  /// Zero at or past the count.
  asrt_runtable getSegmentRun(uint32_t number) const;
  void setSegmentRun(uint32_t firstSegment, uint32_t fragmentsPerSegment, uint32_t number);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  size_t run(size_t number) const { return runCount().end() + 8 * number; }
};

struct afrt_runtable {
  uint32_t firstFragment = 0;
  uint64_t firstTimestamp = 0;
  uint32_t duration = 0;
  /// Only stored for a duration of 0.
  uint32_t discontinuity = 0;
};

/// When fragments start and how long they last.
class AFRT : public BoxOf<"afrt", RunTable<8>> {
public:
  using BoxOf::BoxOf;
  AFRT() { setTimeScale(1000); }

  MP4_FIELD(uint32_t, TimeScale, u32(4))
  MP4_FIELD(uint32_t, FragmentRunCount, runCount())
  /// Zero at or past the count.
  afrt_runtable getFragmentRun(uint32_t number) const;
  /// Nothing moves, so a run with a duration is only replaced by another, and likewise one without.
  void setFragmentRun(afrt_runtable run, uint32_t number);

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  /// Both move `offset` past the run.
  std::optional<afrt_runtable> readRun(size_t &offset) const;
  bool writeRun(size_t &offset, afrt_runtable run);
};

class ABST : public BoxOf<"abst", HdsBox> {
public:
  using BoxOf::BoxOf;
  /// Live, in milliseconds, with empty texts and lists.
  ABST();

  MP4_FIELD(uint32_t, Flags, u24(1))
  MP4_FIELD(uint32_t, BootstrapinfoVersion, u32(4))
  MP4_FIELD(uint8_t, Profile, u8(8).bits(7, 6))
  MP4_FIELD(bool, Live, u8(8).bit(5))
  MP4_FIELD(bool, Update, u8(8).bit(4))
  MP4_FIELD(uint32_t, TimeScale, u32(9))
  MP4_FIELD(uint64_t, CurrentMediaTime, u64(13))
  MP4_FIELD(uint64_t, SmpteTimeCodeOffset, u64(21))

  const char *getMovieIdentifier() { return text(kMovieIdentifier); }
  void setMovieIdentifier(const std::string &identifier) { setString(identifier, kMovieIdentifier); }
  uint32_t getServerEntryCount() { return getInt8(servers()); }
  const char *getServerEntry(uint32_t number) { return listedText(servers(), number); }
  void setServerEntry(const std::string &server, uint32_t number) { setListedText(servers(), server, number); }
  uint32_t getQualityEntryCount() { return getInt8(qualities()); }
  const char *getQualityEntry(uint32_t number) { return listedText(qualities(), number); }
  void setQualityEntry(const std::string &name, uint32_t number) { setListedText(qualities(), name, number); }
  const char *getDrmData() { return text(drmData()); }
  void setDrmData(const std::string &data) { setString(data, drmData()); }
  const char *getMetaData() { return text(metaData()); }
  void setMetaData(const std::string &data) { setString(data, metaData()); }

  uint32_t getSegmentRunTableCount() { return getInt8(segmentTables()); }
  Box &getSegmentRunTable(uint32_t number) { return listedTable(segmentTables(), number); }
  void setSegmentRunTable(const ASRT &table, uint32_t number) { setListedTable(segmentTables(), table, number); }
  uint32_t getFragmentRunTableCount() { return getInt8(fragmentTables()); }
  Box &getFragmentRunTable(uint32_t number) { return listedTable(fragmentTables(), number); }
  void setFragmentRunTable(const AFRT &table, uint32_t number) { setListedTable(fragmentTables(), table, number); }

  std::string toPrettyString(uint32_t indent = 0) const;

private:
  static constexpr size_t kMovieIdentifier = 29;
  size_t servers() const { return afterText(kMovieIdentifier); }
  size_t qualities() const { return skipTexts(servers()); }
  size_t drmData() const { return skipTexts(qualities()); }
  size_t metaData() const { return afterText(drmData()); }
  size_t segmentTables() const { return afterText(metaData()); }
  size_t fragmentTables() const { return skipTables(segmentTables()); }
};

} // namespace MP4
