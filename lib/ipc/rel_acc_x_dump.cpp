// Record tables as text, for debugging.
#include "ipc/rel_acc_x.h"

#include "base/encode.h"
#include "base/strings.h"
#include "stream/kxsc_scan.h"

#include <optional>

namespace Util {

namespace {

constexpr size_t kFieldsForLongForm = 7;
constexpr size_t kMostRawBytes = 100, kMostZerosInARow = 16;

std::string blanks(size_t count) { return std::string(count, ' '); }

// `last` is exclusive, so records 3 up to 8 are announced as #3 - #7.
std::string heading(const RelAccX &table, uint64_t first, uint64_t last, size_t indent) {
  return blanks(indent) + formatString("RelAccX: %u x %ub @%u (#%llu - #%llu)\n", table.getRCount(), table.getRSize(),
                                       table.getOffset(), static_cast<unsigned long long>(first),
                                       static_cast<unsigned long long>(last - 1));
}

// Calls back into the two public dumps, which come here again for each nested field that is ready,
// so the recursion goes as deep as the tables are nested. A nested table with 6 fields gets the
// compact form, one with 7 the long form.
std::string nestedText(const RelAccX &table, size_t indent) {
  return table.getFieldCount() < kFieldsForLongForm ? table.toCompactString(indent) : table.toPrettyString(indent);
}

std::optional<std::string> scalarText(const RelAccX &table, const RelAccX::Field &field, uint64_t record) {
  switch (field.kind()) {
  case FieldKind::Unsigned: return std::to_string(table.getInt(field, record));
  case FieldKind::Signed: return std::to_string(static_cast<int64_t>(table.getInt(field, record)));
  case FieldKind::String: return table.getString(field, record);
  default: return std::nullopt;
  }
}

// Stops after 100 bytes or after 16 zeros in a row, whichever comes first. The zeros that end it
// are printed too: 4 non-zero bytes followed only by zeros give 20 entries.
std::string rawText(const char *bytes, size_t size) {
  std::string text;
  size_t zeros = 0;
  for (const char byte : IPC::loadBytes(bytes, std::min(size, kMostRawBytes))) {
    text += "0x" + Encodings::Hex::chr(byte) + ' ';
    zeros = byte ? 0 : zeros + 1;
    if (zeros == kMostZerosInARow) break;
  }
  return text;
}

std::string prettyValue(const RelAccX &table, const RelAccX::Field &field, uint64_t record, size_t indent) {
  const char *bytes = table.getPointer(field, record);
  if (field.kind() == FieldKind::Nested) {
    const RelAccX nested = table.nested(field, record);
    return nested.isReady() ? "Nested RelAccX:\n" + nestedText(nested, indent) : "Nested RelAccX: not ready\n";
  }
  // A record that is not available counts as 0 bytes, so nothing is read through `bytes` and the
  // value stays empty.
  if (field.kind() == FieldKind::Raw) return rawText(bytes, table.isRecordAvailable(record) ? field.size : 0) + '\n';
  if (field.kind() == FieldKind::Packed) return '\n' + KXSC::Scan(bytes, field.size).toPrettyString(indent) + '\n';
  return scalarText(table, field, record).value_or("[UNIMPLEMENTED]") + '\n';
}

std::string compactValue(const RelAccX &table, const RelAccX::Field &field, uint64_t record, size_t indent) {
  // Raw and packed fields have no compact form and come out as the placeholder, as `scalarText`
  // knows only numbers and strings.
  if (field.kind() != FieldKind::Nested) return scalarText(table, field, record).value_or("[UNIMPLEMENTED]") + ", ";
  const RelAccX nested = table.nested(field, record);
  return nested.isReady() ? nestedText(nested, indent) : "Nested RelAccX not ready\n";
}

} // namespace

std::string RelAccX::toPrettyString(size_t indent) const {
  std::string text;
  uint64_t first = getDeleted(), last = getEndPos();
  // The first test also keeps `last - first` from wrapping below zero. A range wider than the
  // table is cut to its newest records: with 10 records, 3 deleted and an end of 40, printing
  // starts at #30.
  if (first >= last || last - first > getRCount()) {
    text = blanks(indent) + "(Note: deleted count (" + std::to_string(first) + ") >= total count (" +
           std::to_string(last) + "))\n";
    first = last - getRCount();
  }
  if (!last) last = getPresent() ? getPresent() : getRCount();
  text += heading(*this, first, last, indent);
  for (uint64_t record = first; record < last; ++record) {
    text += blanks(indent + 2) + '#' + std::to_string(record) + ":\n";
    for (const auto &[name, field] : fields) {
      text += blanks(indent + 4) + name + ": " + prettyValue(*this, field, record, indent + 6);
    }
  }
  return text;
}

// Takes the counters as they are, without the note and the cut of `toPrettyString`; when both are
// equal, only the heading is printed.
std::string RelAccX::toCompactString(size_t indent) const {
  const uint64_t first = getDeleted(), last = getEndPos();
  std::string text = heading(*this, first, last, indent);
  for (uint64_t record = first; record < last; ++record) {
    text += blanks(indent + 2) + '#' + std::to_string(record) + ": ";
    for (const auto &[name, field] : fields) text += name + ": " + compactValue(*this, field, record, indent + 2);
    text += '\n';
  }
  return text;
}

} // namespace Util
