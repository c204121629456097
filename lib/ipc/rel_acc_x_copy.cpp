// Copying fields and records from one record table into another.
#include "ipc/rel_acc_x.h"

#include "base/log.h"

#include <algorithm>

namespace Util {

RelAccX RelAccX::nested(const Field &field, uint64_t record) const {
  const bool holdsTable = field.kind() == FieldKind::Nested && field.size >= kHeaderSize;
  // The size test keeps header reads inside the field. A table not yet laid out gives an attached
  // view without fields, which `flowNested` can fill.
  return RelAccX(holdsTable ? getPointer(field, record) : nullptr, false);
}

uint64_t RelAccX::sizeOfCopy(bool minimal) const {
  if (!isReady()) return 0;
  const uint64_t records = minimal ? getPresent() : getRCount();
  uint64_t total = kHeaderSize;
  for (const auto &[name, field] : fields) {
    // A size of 0 arises when no present record holds a ready nested table; `addField` would
    // refuse such a field, so it is not counted. One UInt32 named "time" with 10 records needs 36
    // + 6 + 40 = 82 bytes.
    if (const uint32_t size = sizeInCopy(field, minimal))
      total += descriptorSize(name, field.type, size) + records * size;
  }
  return total;
}

uint32_t RelAccX::sizeInCopy(const Field &field, bool minimal) const {
  if (!minimal || field.kind() != FieldKind::Nested) return field.size;
  // All records share one field size, so the largest nested table decides it.
  uint64_t largest = 0;
  for (uint64_t i = 0; i < getPresent(); ++i) {
    largest = std::max(largest, nested(field, getDeleted() + i).sizeOfCopy(true));
  }
  return static_cast<uint32_t>(largest);
}

void RelAccX::copyFieldsFrom(const RelAccX &source, bool minimal) {
  // An empty map makes the first `addField` start the layout afresh. With a flag set `addField`
  // refuses, so the map must stay.
  if (!flags()) fields.clear();
  for (const auto &[name, field] : source.fields) addField(name, field.type, source.sizeInCopy(field, minimal));
}

void RelAccX::minimalFrom(const RelAccX &source) {
  copyFieldsFrom(source, true);
  setRCount(source.getPresent());
  flow(source, true);
  // Last, because a flag would make `addField` refuse and readers may start once it is set.
  setReady();
}

void RelAccX::flowFrom(const RelAccX &source) { flow(source, false); }

void RelAccX::flow(const RelAccX &source, bool minimal) {
  const uint32_t present = source.getPresent();
  if (!getRCount()) setRCount(present);
  if (getRCount() < present) {
    VESK_LOG(Fail, "Abandoning reflow, target does not have enough records available (%u records, %u available)",
             present, getRCount());
    return;
  }
  // With 2 records present and 5 in the source, this overwrites 2 and fills 3 free slots, which
  // become visible only through `addRecords` below.
  for (uint64_t i = 0; i < present; ++i) flowRecord(getDeleted() + i, source, source.getDeleted() + i, minimal);
  if (getPresent() < present) addRecords(present - getPresent());
}

void RelAccX::flowRecord(uint64_t record, const RelAccX &source, uint64_t sourceRecord, bool minimal) {
  for (const auto &[name, from] : source.fields) {
    if (!hasField(name)) {
      VESK_LOG(Info, "Field %s in source but not in target", name.c_str());
      continue;
    }
    const Field to = getFieldData(name);
    switch (from.kind()) {
    case FieldKind::Nested: nested(to, record).flowNested(source.nested(from, sourceRecord), to.size, minimal); break;
    case FieldKind::Unsigned:
    case FieldKind::Signed: setInt(to, source.getInt(from, sourceRecord), record); break;
    case FieldKind::String: setString(to, source.getString(from, sourceRecord), record); break;
    // The accessor writes whatever the target's kind, where `setString` would refuse.
    case FieldKind::Raw: FieldAccX(this, to).set(source.getString(from, sourceRecord), record); break;
    default: break;
    }
  }
}

void RelAccX::flowNested(const RelAccX &source, uint32_t room, bool minimal) {
  if (!attached || !source.isReady()) return;
  if (isReady()) {
    flow(source, minimal);
  } else if (!minimal && source.sizeOfCopy(false) <= room) {
    copyFieldsFrom(source);
    setRCount(source.getRCount());
    setStartPos(source.getStartPos());
    setDeleted(source.getDeleted());
    // Starting the end at the deleted count makes `flow` reuse the source's numbers: with 40
    // deleted and 5 present, it fills records 40 to 44 and moves the end to 45.
    setEndPos(source.getDeleted());
    flow(source, false);
    setReady();
  } else if (source.sizeOfCopy(true) <= room) {
    // Also the fallback when the full record count does not fit; the source's record numbers are
    // then not carried over.
    minimalFrom(source);
  } else {
    VESK_LOG(Fail, "Abandoning reflow, a nested table does not fit its field of %u bytes", room);
  }
}

} // namespace Util
