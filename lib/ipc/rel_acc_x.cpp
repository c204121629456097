/*
 * Builds, opens and edits record tables inside a raw byte area. A builder appends field
 * descriptors and then sets the ready flag, which raises an event shared by all tables; a view
 * that waits in its constructor sleeps on that event and then rebuilds its field map from the
 * descriptors. After that the writer moves the record counters, while access by name goes through
 * the map to the access by field. The record count must be set before records are added, since a
 * count of 0 leaves room for none.
 */
#include "ipc/rel_acc_x.h"

#include "base/byte_reader.h"
#include "base/immortal.h"
#include "base/log.h"
#include "base/util.h"
#include "ipc/event.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace Util {

namespace {

// The name length shares its byte with the 3-bit size code, which leaves five bits, so 31 is the
// most it can hold.
constexpr size_t kLongestFieldName = 31;
constexpr uint8_t kLowestFieldListOffset = 11;
// Setting the exit or reload flag does not raise the event, so a waiter notices those only by
// looking again.
constexpr uint64_t kReadyRecheckMs = 50;
constexpr size_t kThreeBytes = 3;

/// Raised whenever any table becomes ready; a view knows its bytes but not their page.
struct TableReady : IPC::Event {};

/// One more than the number of size bytes in a descriptor.
uint8_t sizeCode(uint8_t type, uint32_t size) {
  if (!size || size == RelAccX::getDefaultSize(type)) return 1;
  // A 300-byte raw field gets code 3 and two size bytes; from 65536 on the code is 5, with four.
  // Code 4 is read but not written here.
  return size < 0x100 ? 2 : size < 0x10000 ? 3 : 5;
}

uint32_t readFieldSize(ByteReader &list, uint8_t type, uint8_t code) {
  if (code == 1) {
    const uint32_t size = RelAccX::getDefaultSize(type);
    if (!size) VESK_LOG(Warn, "Unhandled field type!");
    return size;
  }
  if (code == 0 || code > 5) {
    VESK_LOG(Warn, "Unhandled field data size!");
    // Codes 6 and 7 announce five and six size bytes; skipping them keeps the next descriptor
    // readable.
    if (code) list.skip(code - 1);
    return 0;
  }
  const size_t width = code - 1;
  // Only the three-byte form has its highest byte first.
  return static_cast<uint32_t>((width == kThreeBytes ? list.bigEndian(width) : list.littleEndian(width)).value_or(0));
}

void storeText(char *target, const RelAccXFieldData &field, std::string_view text) {
  if (!target || !field.size) return;
  const bool terminated = field.kind() == FieldKind::String;
  // A 16-byte string field keeps at most 15 bytes of text and a zero, a raw field all 16. The size
  // is not 0 here, so the subtraction cannot wrap.
  text = text.substr(0, field.size - terminated);
  IPC::storeBytes(target, text);
  if (terminated) IPC::storeWord<char>(target + text.size(), 0);
}

size_t storedSize(const char *bytes, const RelAccXFieldData &field) {
  if (!bytes) return 0;
  return field.kind() == FieldKind::String ? IPC::textLength(bytes, field.size) : field.size;
}

} // namespace

RelAccX::RelAccX(char *area, bool waitReady) : area(area), attached(area) {
  if (attached && waitReady) attached = awaitReady();
  // A wait that failed has cleared `attached`, which makes `isReady` false, so such a table is not
  // parsed. A bad list offset detaches the view too.
  if (isReady()) attached = readFieldList();
}

bool RelAccX::awaitReady() const {
  // A table that was withdrawn before it was ready can never become so.
  if (!flags())
    immortal<TableReady>().waitFor(
        kReadyTimeoutMs, [this] { return flags() != 0; }, kReadyRecheckMs);
  if (isReady()) return true;
  VESK_LOG(Fail, "Waiting for RelAccX structure to be ready timed out, aborting");
  return false;
}

bool RelAccX::readFieldList() {
  recordsOffset = getOffset();
  recordSize = getRSize();
  const unsigned listOffset = load<uint8_t>(kFieldListOffsetAt);
  // The list must start before the records, or the length passed to the reader below would wrap.
  if (listOffset < kLowestFieldListOffset || listOffset >= recordsOffset) {
    VESK_LOG(Fail, "Invalid field offset: %u", listOffset);
    return false;
  }
  ByteReader list(area + listOffset, recordsOffset - listOffset);
  // Descriptors hold no offsets: each field starts where the sizes before it add up to. A UInt32
  // followed by a UInt64 gives offsets 0 and 4, so the order of the list is part of the layout.
  for (uint32_t offset = 0; !list.empty();) {
    const uint8_t lead = list.u8();
    const uint8_t code = lead & 7;
    const std::string name(list.text(lead >> 3).value_or(""));
    // With size code 0 the type byte is also the start of the next descriptor.
    const uint8_t type = code ? list.u8() : ByteReader(list).u8();
    const uint32_t size = readFieldSize(list, type, code);
    // A descriptor that is cut short ends the list, but the fields before it stay and the view
    // remains attached.
    if (!list.ok()) break;
    VESK_LOG(DontEven, "Field %s: type %u, size %u, offset %u", name.c_str(), type, size, offset);
    fields[name] = {type, size, offset};
    offset += size;
  }
  return true;
}

void RelAccX::setReady() {
  // Swaps the flag byte only if it is still 0, so a table that already has its exit or reload flag
  // cannot become ready.
  if (!attached || !IPC::exchangeByte(area, 0, kReady)) {
    VESK_LOG(Warn, "Could not set ready on structure with pre-existing state");
    return;
  }
  // Comes after the flag is set, so a woken waiter finds it. Waiters for other tables wake as well
  // and test their own flags again.
  immortal<TableReady>().raise();
}

void RelAccX::setFlag(uint8_t flag) {
  if (area) IPC::setBits(area, flag);
}

bool RelAccX::addRecords(uint32_t count) {
  const uint64_t end = loadOwn<uint64_t>(kEndAt);
  const uint64_t deleted = loadOwn<uint64_t>(kDeletedAt);
  // With end 12, deleted 5 and 4 more records, 11 slots are wanted, which a table of 10 refuses:
  // the new records would overwrite ones still present.
  if (const uint64_t wanted = end + count - deleted; wanted > getRCount()) {
    show_stackframe();
    VESK_LOG(Warn, "Exceeding recordCount (%" PRIu64 " [%" PRIu64 " + %u - %" PRIu64 "] > %u)", wanted, end, count,
             deleted, getRCount());
    return false;
  }
  setPresent(loadOwn<uint32_t>(kPresentAt) + count);
  // Stored last, because readers take the end position as the sign that a record exists.
  setEndPos(end + count);
  return true;
}

void RelAccX::deleteRecords(uint32_t count) {
  const uint32_t present = loadOwn<uint32_t>(kPresentAt);
  if (present < count) {
    show_stackframe();
    VESK_LOG(Warn, "Depleting recordCount!");
    // Going on would wrap the unsigned count of present records. This exit runs no destructors or
    // exit handlers.
    std::_Exit(1);
  }
  setStartPos(loadOwn<uint32_t>(kStartAt) + count);
  setDeleted(loadOwn<uint64_t>(kDeletedAt) + count);
  setPresent(present - count);
}

uint32_t RelAccX::getDefaultSize(uint8_t type) {
  // UInt16 (0x11) gives 1 + 1 = 2 bytes and String128 (0x33) gives 16 << 3 = 128. Nested and
  // packed fields have no default and need an explicit size.
  const uint32_t sizeClass = type & 0x0F;
  switch (Field(type, 0, 0).kind()) {
  case FieldKind::Unsigned:
  case FieldKind::Signed: return sizeClass + 1;
  case FieldKind::String:
  case FieldKind::Raw: return 16u << sizeClass;
  default: return 0;
  }
}

uint32_t RelAccX::descriptorSize(std::string_view name, uint8_t type, uint32_t size) {
  // The size code already counts the type byte, and the 1 is the lead byte: a UInt32 named "time"
  // takes 4 + 1 + 1 = 6 bytes.
  return static_cast<uint32_t>(name.size()) + sizeCode(type, size) + 1;
}

void RelAccX::addField(std::string_view name, uint8_t type, uint32_t size) {
  // Any flag closes the layout, since other views may already have read it.
  if (!attached || flags()) {
    VESK_LOG(Warn, "Attempting to add a field to a non-writeable memory area");
    return;
  }
  if (name.empty() || name.size() > kLongestFieldName) {
    VESK_LOG(Warn, "Attempting to add a field with illegal name: %s (%zu chars)", std::string(name).c_str(),
             name.size());
    return;
  }
  if (!size) size = getDefaultSize(type);
  if (!size) {
    VESK_LOG(Warn, "Attempting to add a mandatory-size field without size");
    return;
  }
  if (fields.empty()) {
    store<uint8_t>(kFieldListOffsetAt, kHeaderSize);
    setLayout(kHeaderSize, 0);
  }
  const uint8_t code = sizeCode(type, size);
  // The new descriptor goes where the records began and pushes them back, so all fields must be
  // added before any record is filled.
  char *descriptor = area + recordsOffset;
  *descriptor++ = static_cast<char>(name.size() << 3 | code);
  descriptor = std::ranges::copy(name, descriptor).out;
  *descriptor++ = static_cast<char>(type);
  static_assert(std::endian::native == std::endian::little);
  // Copies just the low bytes, lowest first: 300 is stored as 0x2C 0x01, and a default size as
  // nothing.
  std::memcpy(descriptor, &size, code - 1);

  // The record size so far is the new field's offset.
  fields[std::string(name)] = {type, size, recordSize};
  setLayout(static_cast<uint16_t>(recordsOffset + descriptorSize(name, type, size)), recordSize + size);
}

void RelAccX::setLayout(uint16_t newRecordsOffset, uint32_t newRecordSize) {
  store(kRecordsOffsetAt, recordsOffset = newRecordsOffset);
  store(kRecordSizeAt, recordSize = newRecordSize);
}

RelAccXFieldData RelAccX::getFieldData(std::string_view name) const {
  const auto found = fields.find(name);
  // The default field has type and size 0, for which `getPointer` gives null, so reading an
  // unknown name yields 0 or an empty string.
  return found == fields.end() ? Field() : found->second;
}

FieldAccX RelAccX::getFieldAccX(std::string_view name) {
  return hasField(name) ? FieldAccX(this, getFieldData(name)) : FieldAccX();
}

char *RelAccX::getPointer(std::string_view name, uint64_t record) const {
  return getPointer(getFieldData(name), record);
}

uint64_t RelAccX::getInt(std::string_view name, uint64_t record) const { return getInt(getFieldData(name), record); }

uint64_t RelAccX::rareIntAt(const Field &field, const char *word) {
  if (field.size != kThreeBytes) {
    VESK_LOG(Warn, "Unimplemented integer");
    return 0;
  }
  // The sign is not extended: -1 in an Int24 field reads as 16777215.
  uint8_t bytes[kThreeBytes];
  IPC::loadWhole(word, bytes, sizeof bytes);
  return ByteReader(bytes, sizeof bytes).u24();
}

// `setIntAt` sends everything but sizes 1, 2, 4 and 8 here, including null pointers and
// non-integer fields. A null pointer for an integer field is ignored without a message.
void RelAccX::setRareIntAt(const Field &field, char *word, uint64_t value) {
  if (!field.isInteger()) {
    VESK_LOG(Warn, "Setting non-integer field (%u) to integer value!", field.type);
  } else if (word && field.size == kThreeBytes) {
    const uint8_t bytes[] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    IPC::storeWhole(word, bytes, sizeof bytes);
  } else if (word) {
    VESK_LOG(Warn, "Unimplemented integer size %u", field.size);
  }
}

void RelAccX::setInt(std::string_view name, uint64_t value, uint64_t record) {
  if (const Field *field = fieldToSet(name, "integer")) setInt(*field, value, record);
}

void RelAccX::setInts(std::string_view name, const uint64_t *values, size_t count) {
  const Field *field = fieldToSet(name, "integer");
  // One look-up serves all values; if it fails, it logs once and the loop does not run.
  for (size_t i = 0; field && i < count; ++i) setInt(*field, values[i], i);
}

const RelAccXFieldData *RelAccX::fieldToSet(std::string_view name, const char *kind) const {
  if (const auto found = fields.find(name); found != fields.end()) return &found->second;
  VESK_LOG(Warn, "Setting non-existent %s %s", kind, std::string(name).c_str());
  return nullptr;
}

std::string RelAccX::getString(const Field &field, uint64_t record) const {
  const char *bytes = getPointer(field, record);
  return IPC::loadBytes(bytes, storedSize(bytes, field));
}

std::string RelAccX::getString(std::string_view name, uint64_t record) const {
  return getString(getFieldData(name), record);
}

void RelAccX::setString(const Field &field, std::string_view value, uint64_t record) {
  if (field.kind() != FieldKind::String && field.kind() != FieldKind::Raw) {
    VESK_LOG(Warn, "Setting non-string data type to a string value");
    return;
  }
  storeText(getPointer(field, record), field, value);
}

void RelAccX::setString(std::string_view name, std::string_view value, uint64_t record) {
  if (const Field *field = fieldToSet(name, "string")) setString(*field, value, record);
}

uint32_t RelAccX::getSize(std::string_view name, uint64_t record) const {
  const Field field = getFieldData(name);
  return isRecordAvailable(record) ? static_cast<uint32_t>(storedSize(getPointer(field, record), field)) : 0;
}

std::string FieldAccX::string(uint64_t record) const {
  const char *text = ptr(record);
  // Stops at a zero in raw fields too, where `RelAccX::getString` returns the whole field.
  return text ? IPC::loadBytes(text, IPC::textLength(text, field.size)) : std::string();
}

void FieldAccX::set(std::string_view text, uint64_t record) { storeText(ptr(record), field, text); }

} // namespace Util
