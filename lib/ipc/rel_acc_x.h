// Record tables: self-describing rings of fixed-size records, laid out in a page.
//
// An area holds a header, a list of field descriptors and the record slots. Its one owner adds the
// fields, sets the record count and marks it ready; from then on any thread may lay its own view
// over the same bytes. Record numbers are absolute: record n lives in slot n modulo the record
// count. All accessors go through ipc/shared_word.h, so a record that was filled before
// `addRecords` is whole to a reader that sees the new end position.
#pragma once

#include "ipc/shared_word.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Util {

/// Type bytes: the high nibble is the kind, the low nibble a size class.
namespace FieldType {
inline constexpr uint8_t Nested = 0x01;
inline constexpr uint8_t UInt8 = 0x10, UInt16 = 0x11, UInt24 = 0x12, UInt32 = 0x13, UInt64 = 0x17;
inline constexpr uint8_t Int8 = 0x20, Int16 = 0x21, Int24 = 0x22, Int32 = 0x23, Int64 = 0x27;
inline constexpr uint8_t String = 0x30, String32 = 0x31, String64 = 0x32, String128 = 0x33, String256 = 0x34;
inline constexpr uint8_t Raw = 0x40;
inline constexpr uint8_t Packed = 0x50;
} // namespace FieldType

enum class FieldKind : uint8_t { Nested, Unsigned, Signed, String, Raw, Packed };

/// One field of a record. The default value stands for a field that the table does not have.
struct RelAccXFieldData {
  RelAccXFieldData() = default;
  RelAccXFieldData(uint8_t type, uint32_t size, uint32_t offset) : type(type), size(size), offset(offset) {}

  /// False for a table's first field too; `RelAccX::hasField` tells whether a field exists.
  explicit operator bool() const { return offset != 0; }
  FieldKind kind() const { return static_cast<FieldKind>(type >> 4); }
  bool isInteger() const { return kind() == FieldKind::Unsigned || kind() == FieldKind::Signed; }

  uint8_t type = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

class FieldAccX;

/// A view of one table. It never owns the area, and belongs to one thread.
class RelAccX {
public:
  using Field = RelAccXFieldData;
  using FieldMap = std::map<std::string, Field, std::less<>>;

  static constexpr uint32_t kHeaderSize = 36;
  static constexpr uint64_t kReadyTimeoutMs = 10000;

  /// A view without an area: an empty table that reports exit and reload.
  RelAccX() = default;
  /// Without `waitReady`, a table that is not ready gives a view without fields, fit to build it.
  /// A wait that runs out or is stopped leaves the view unattached.
  explicit RelAccX(char *area, bool waitReady = true);

  bool isReady() const { return attached && (flags() & kReady); }
  bool isExit() const { return !attached || (flags() & kExit); }
  bool isReload() const { return !attached || (flags() & kReload); }
  void setReady();
  void setExit() { setFlag(kExit); }
  void setReload() { setFlag(kReload); }

  uint32_t getRCount() const { return load<uint32_t>(kRecordCountAt); }
  uint32_t getRSize() const { return load<uint32_t>(kRecordSizeAt); }
  uint32_t getStartPos() const { return load<uint32_t>(kStartAt); }
  uint64_t getDeleted() const { return load<uint64_t>(kDeletedAt); }
  uint32_t getPresent() const { return load<uint32_t>(kPresentAt); }
  uint16_t getOffset() const { return load<uint16_t>(kRecordsOffsetAt); }
  uint64_t getEndPos() const { return load<uint64_t>(kEndAt); }
  void setRCount(uint32_t count) { store(kRecordCountAt, count); }
  void setStartPos(uint32_t position) { store(kStartAt, position); }
  void setDeleted(uint64_t count) { store(kDeletedAt, count); }
  void setPresent(uint32_t count) { store(kPresentAt, count); }
  void setEndPos(uint64_t position) { store(kEndAt, position); }

  bool isRecordAvailable(uint64_t record) const { return getDeleted() <= record && record < getEndPos(); }
  /// The writer's question: whether every slot holds a present record.
  bool isFull() const { return loadOwn<uint64_t>(kEndAt) - loadOwn<uint64_t>(kDeletedAt) >= getRCount(); }
  /// These two belong to the table's one writer, who alone moves the counters.
  /// Refuses, with the counters unchanged, to go past the record count.
  bool addRecords(uint32_t count);
  /// Deleting more records than are present breaks the contract and ends the process.
  void deleteRecords(uint32_t count);

  /// Only while no flag is set. Size 0 means the type's default. Nothing checks the area's size.
  void addField(std::string_view name, uint8_t type, uint32_t size = 0);
  static uint32_t getDefaultSize(uint8_t type);
  /// The bytes that `addField` adds to the field list, for working out a page's size.
  static uint32_t descriptorSize(std::string_view name, uint8_t type, uint32_t size = 0);

  size_t getFieldCount() const { return fields.size(); }
  bool hasField(std::string_view name) const { return fields.contains(name); }
  const FieldMap &getFields() const { return fields; }
  Field getFieldData(std::string_view name) const;
  /// The accessor points at this view, which must stay where it is.
  FieldAccX getFieldAccX(std::string_view name);

  /// None of the accessors but `getSize` checks that the record exists.
  char *getPointer(const Field &field, uint64_t record = 0) const;
  char *getPointer(std::string_view name, uint64_t record = 0) const;
  /// Signed fields are sign-extended, except the 3-byte form.
  uint64_t getInt(const Field &field, uint64_t record = 0) const;
  /// The same, reading the record count once: a table without slots reads as 0 and ignores writes. Always inlined,
  /// since a timeline's writer goes through them for every field of every packet.
  [[gnu::always_inline]] uint64_t getSlotInt(const Field &field, uint64_t record) const;
  [[gnu::always_inline]] void setSlotInt(const Field &field, uint64_t value, uint64_t record);
  uint64_t getInt(std::string_view name, uint64_t record = 0) const;
  void setInt(const Field &field, uint64_t value, uint64_t record = 0);
  void setInt(std::string_view name, uint64_t value, uint64_t record = 0);
  /// Writes value i into record i.
  void setInts(std::string_view name, const uint64_t *values, size_t count);
  /// The text of a string field, or all the bytes of any other.
  std::string getString(const Field &field, uint64_t record = 0) const;
  std::string getString(std::string_view name, uint64_t record = 0) const;
  /// Cuts the value to fit, terminates a string, and leaves the rest of the field as it was.
  void setString(const Field &field, std::string_view value, uint64_t record = 0);
  void setString(std::string_view name, std::string_view value, uint64_t record = 0);
  /// The length of what `getString` gives; 0 for a record that does not exist.
  uint32_t getSize(std::string_view name, uint64_t record = 0) const;

  /// A view, made without waiting, of the table in a nested field; unattached for any other field.
  RelAccX nested(const Field &field, uint64_t record = 0) const;

  /// Starts a fresh layout with the source's fields in name order. With `minimal`, nested tables get
  /// just the room for their present records.
  void copyFieldsFrom(const RelAccX &source, bool minimal = false);
  /// Makes this a ready table with just the source's present records, numbered from 0.
  void minimalFrom(const RelAccX &source);
  /// Copies the source's present records, by field name, over this table's oldest records, adding
  /// records as needed. A nested table that is not laid out yet takes the layout and the record
  /// numbers of its source. Packed objects are not copied.
  void flowFrom(const RelAccX &source);

  std::string toPrettyString(size_t indent = 0) const;
  std::string toCompactString(size_t indent = 0) const;

private:
  static constexpr uint8_t kReady = 0x01, kExit = 0x02, kReload = 0x04;
  static constexpr size_t kFieldListOffsetAt = 1, kRecordCountAt = 2, kRecordSizeAt = 6, kStartAt = 10, kDeletedAt = 14,
                          kPresentAt = 22, kRecordsOffsetAt = 26, kEndAt = 28;

  template <typename Word>
  Word load(size_t at) const {
    return area ? IPC::loadWord<Word>(area + at) : 0;
  }
  /// For a counter that only the calling thread stores.
  template <typename Word>
  Word loadOwn(size_t at) const {
    return area ? IPC::loadOwnWord<Word>(area + at) : 0;
  }
  template <typename Word>
  void store(size_t at, Word value) {
    if (area) IPC::storeWord<Word>(area + at, value);
  }
  uint8_t flags() const { return load<uint8_t>(0); }
  void setFlag(uint8_t flag);
  bool awaitReady() const;
  bool readFieldList();
  void setLayout(uint16_t newRecordsOffset, uint32_t newRecordSize);
  const Field *fieldToSet(std::string_view name, const char *kind) const;
  char *slotPointer(const Field &field, uint64_t record, uint32_t count) const;
  static uint64_t intAt(const Field &field, const char *word);
  void setIntAt(const Field &field, char *word, uint64_t value);
  static uint64_t rareIntAt(const Field &field, const char *word);
  void setRareIntAt(const Field &field, char *word, uint64_t value);

  uint64_t sizeOfCopy(bool minimal) const;
  uint32_t sizeInCopy(const Field &field, bool minimal) const;
  void flow(const RelAccX &source, bool minimal);
  void flowRecord(uint64_t record, const RelAccX &source, uint64_t sourceRecord, bool minimal);
  void flowNested(const RelAccX &source, uint32_t room, bool minimal);

  char *area = nullptr;
  bool attached = false;
  // Copies of two header words that are final once the table is ready.
  uint16_t recordsOffset = 0;
  uint32_t recordSize = 0;
  FieldMap fields;
};

/// One field of one view, for access without a look-up by name. Unbound, it reads as 0 or empty and
/// ignores writes.
class FieldAccX {
public:
  FieldAccX() = default;
  FieldAccX(RelAccX *table, RelAccXFieldData field) : table(table), field(field) {}

  explicit operator bool() const { return table != nullptr; }
  uint64_t uint(uint64_t record) const { return table ? table->getInt(field, record) : 0; }
  /// The bytes before the first zero.
  std::string string(uint64_t record) const;
  char *ptr(uint64_t record) const { return table ? table->getPointer(field, record) : nullptr; }
  void set(uint64_t value, uint64_t record = 0) {
    if (table) table->setInt(field, value, record);
  }
  /// As `RelAccX::setString`, for a field of any type.
  void set(std::string_view text, uint64_t record = 0);

private:
  RelAccX *table = nullptr;
  RelAccXFieldData field;
};

inline char *RelAccX::slotPointer(const Field &field, uint64_t record, uint32_t count) const {
  if (!area || !(field.type | field.size)) return nullptr;
  const uint64_t slot = record < count || !count ? record : record % count;
  return area + recordsOffset + slot * recordSize + field.offset;
}

inline char *RelAccX::getPointer(const Field &field, uint64_t record) const {
  return slotPointer(field, record, getRCount());
}

inline uint64_t RelAccX::intAt(const Field &field, const char *word) {
  if (!word || !field.isInteger()) return 0;
  const bool isSigned = field.kind() == FieldKind::Signed;
  switch (field.size) {
  case 1: return isSigned ? uint64_t(IPC::loadWord<int8_t>(word)) : IPC::loadWord<uint8_t>(word);
  case 2: return isSigned ? uint64_t(IPC::loadWord<int16_t>(word)) : IPC::loadWord<uint16_t>(word);
  case 4: return isSigned ? uint64_t(IPC::loadWord<int32_t>(word)) : IPC::loadWord<uint32_t>(word);
  case 8: return IPC::loadWord<uint64_t>(word);
  default: return rareIntAt(field, word);
  }
}

inline void RelAccX::setIntAt(const Field &field, char *word, uint64_t value) {
  switch (word && field.isInteger() ? field.size : 0) {
  case 1: return IPC::storeWord<uint8_t>(word, static_cast<uint8_t>(value));
  case 2: return IPC::storeWord<uint16_t>(word, static_cast<uint16_t>(value));
  case 4: return IPC::storeWord<uint32_t>(word, static_cast<uint32_t>(value));
  case 8: return IPC::storeWord<uint64_t>(word, value);
  default: return setRareIntAt(field, word, value);
  }
}

inline uint64_t RelAccX::getInt(const Field &field, uint64_t record) const {
  return intAt(field, getPointer(field, record));
}

inline void RelAccX::setInt(const Field &field, uint64_t value, uint64_t record) {
  setIntAt(field, getPointer(field, record), value);
}

inline uint64_t RelAccX::getSlotInt(const Field &field, uint64_t record) const {
  const uint32_t count = getRCount();
  return count ? intAt(field, slotPointer(field, record, count)) : 0;
}

inline void RelAccX::setSlotInt(const Field &field, uint64_t value, uint64_t record) {
  if (const uint32_t count = getRCount()) setIntAt(field, slotPointer(field, record, count), value);
}

} // namespace Util
