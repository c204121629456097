// Lists of names in a field of a record table: each name stands behind its length, four bytes little-endian.
#pragma once

#include "base/byte_reader.h"
#include "ipc/rel_acc_x.h"

#include <algorithm>
#include <vector>

namespace Util {

/// The names up to the first that is empty, or that does not fit in the field or in `maxBytes`.
inline std::vector<std::string> readNameList(const RelAccX &table, std::string_view fieldName, uint64_t record,
                                             size_t maxBytes = SIZE_MAX) {
  const RelAccX::Field field = table.getFieldData(fieldName);
  const std::string bytes = IPC::loadBytes(table.getPointer(field, record), std::min<size_t>(field.size, maxBytes));
  ByteReader list(bytes);
  std::vector<std::string> names;
  while (true) {
    const auto name = list.text(list.littleEndian(4).value_or(0));
    if (!name || name->empty()) return names;
    names.emplace_back(*name);
  }
}

} // namespace Util
